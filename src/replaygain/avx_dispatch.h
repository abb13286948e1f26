// How the hot loops of the analysis use the wider registers of newer
// processors: each is built a second time for AVX (vectors of four doubles),
// marked TAGSMITH_AVX, and its caller takes that build when HasAvx() says the
// processor runs it. The choice is made at run time and in plain code, so the
// program starts the same on every processor and under every sanitizer.
#ifndef TAGSMITH_REPLAYGAIN_AVX_DISPATCH_H_
#define TAGSMITH_REPLAYGAIN_AVX_DISPATCH_H_

#if defined(__x86_64__)
#define TAGSMITH_AVX_BUILD 1
#define TAGSMITH_AVX [[gnu::target("avx")]]
#else
#define TAGSMITH_AVX_BUILD 0
#endif

// Whether the processor runs AVX instructions; asked once.
bool HasAvx();

#endif  // TAGSMITH_REPLAYGAIN_AVX_DISPATCH_H_
