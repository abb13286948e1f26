#include "formats/ogg_probe.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/file_ptr.h"

namespace {

// The first bytes of the first packet of each kind of Ogg stream met in
// music collections, and the name a user knows it by.
struct StreamKind {
  std::string_view signature;
  const char* name;
};
constexpr char kFlac[] = "Ogg FLAC";
constexpr StreamKind kStreamKinds[] = {
    {{"\x7F"
      "FLAC",
      5},
     kFlac},
    {{"\x01vorbis", 7}, "Ogg Vorbis"},
    {{"OpusHead", 8}, "Ogg Opus"},
    {{"Speex   ", 8}, "Ogg Speex"},
    {{"\x80theora", 7}, "Ogg Theora"},
    {{"fishead\0", 8}, "Ogg Skeleton"},
    {{"\x80"
      "kate\0\0\0",
      8},
     "Ogg Kate"},
    {{"OVP80\x01", 6}, "Ogg VP8"},
};

const char* KindOf(const ogg_page& page) {
  const std::string_view body(reinterpret_cast<const char*>(page.body),
                              static_cast<size_t>(page.body_len));
  for (const StreamKind& kind : kStreamKinds) {
    if (body.substr(0, kind.signature.size()) == kind.signature) return kind.name;
  }
  return nullptr;
}

// Native FLAC begins with its marker, perhaps after an ID3v2 tag (10 bytes of
// header, the size in four 7-bit bytes, and a footer of 10 when flagged).
bool StartsNativeFlac(std::string_view bytes) {
  size_t start = 0;
  if (bytes.substr(0, 3) == "ID3" && bytes.size() >= 10) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    start = 10 + ((byte(6) & 0x7Fu) << 21 | (byte(7) & 0x7Fu) << 14 | (byte(8) & 0x7Fu) << 7 |
                  (byte(9) & 0x7Fu));
    if ((byte(5) & 0x10) != 0) start += 10;
  }
  return start < bytes.size() && bytes.substr(start, 4) == "fLaC";
}

// What the first pages of a file say about it.
struct Probe {
  bool native_flac = false;
  bool ogg = false;
  std::vector<const char*> kinds;  // of the streams the file starts with; null: not known here
  bool flac_follows = false;       // a later stream, chained after the first ones, is FLAC
};

bool IsFlac(const char* kind) {
  return kind == kFlac;
}

// Reads the file's first bytes; with to_end, a file that starts with no FLAC
// stream is read to its end, to find a chained one. Nothing is known of a
// file that cannot be opened.
Probe ProbeFile(const char* path, bool to_end) {
  Probe probe;
  FilePtr in(fopen(path, "rb"));
  if (!in) return probe;
  // The pages that start the streams come first and are small; these bytes
  // hold them in any file met in practice.
  constexpr long kProbeBytes = 1 << 16;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, kProbeBytes);
  const size_t length = buffer != nullptr ? fread(buffer, 1, kProbeBytes, in.get()) : 0;
  if (StartsNativeFlac(std::string_view(buffer, length))) {
    probe.native_flac = true;
  } else if (length >= 4 && memcmp(buffer, "OggS", 4) == 0) {
    probe.ogg = true;
    ogg_sync_wrote(&sync, static_cast<long>(length));
    bool starting = true;
    ogg_page page;
    for (;;) {
      const int got = ogg_sync_pageout(&sync, &page);
      if (got == 0) {
        if (!probe.kinds.empty() && IsFlac(probe.kinds[0])) break;
        char* more = ogg_sync_buffer(&sync, kProbeBytes);
        const size_t n = more != nullptr ? fread(more, 1, kProbeBytes, in.get()) : 0;
        if (n == 0) break;
        ogg_sync_wrote(&sync, static_cast<long>(n));
        continue;
      }
      if (got < 0) continue;
      if (!ogg_page_bos(&page)) {
        starting = false;
        if (!to_end) break;  // the streams the file starts with are known
      } else if (starting) {
        probe.kinds.push_back(KindOf(page));
      } else {
        probe.flac_follows = probe.flac_follows || IsFlac(KindOf(page));
      }
    }
  }
  ogg_sync_clear(&sync);
  return probe;
}

}  // namespace

std::string ExplainOggReadFailure(const char* path) {
  const Probe probe = ProbeFile(path, /*to_end=*/true);
  const std::vector<const char*>& kinds = probe.kinds;
  if (probe.native_flac) {
    return "\nThe file holds native FLAC, not Ogg FLAC: a file whose name ends in \".ogg\"\n"
           "or \".oga\" is read as Ogg FLAC.\n";
  }
  if (kinds.empty()) return "";
  if (IsFlac(kinds[0])) {
    return "\nThe file starts an Ogg FLAC stream whose headers cannot be read: the file is\n"
           "damaged.\n";
  }
  const std::string first = kinds[0] != nullptr ? kinds[0] : "of a kind not known here";
  if (std::find_if(kinds.begin(), kinds.end(), IsFlac) != kinds.end()) {
    return "\nThe file's first Ogg stream is " + first +
           ", not FLAC; only a file whose first\nstream is Ogg FLAC is read.\n";
  }
  if (probe.flac_follows) {
    return "\nThe file holds several Ogg streams one after another (a chained file), the\n"
           "first of them " +
           first + ", not FLAC; only a file whose first stream is Ogg FLAC is read.\n";
  }
  return "\nThe file is Ogg but holds no FLAC stream: its stream is " + first + ".\n";
}

bool StartsOggWithoutFlac(const char* path) {
  const Probe probe = ProbeFile(path, /*to_end=*/false);
  return !probe.kinds.empty() &&
         std::find_if(probe.kinds.begin(), probe.kinds.end(), IsFlac) == probe.kinds.end();
}
