#include "common/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool MakeStandardDescriptorsSafe() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is fd: those below it are open.
    int made = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    // Without /dev/null (a bare chroot), a descriptor that only names a
    // folder fails every read and write as well.
    if (made < 0) made = open("/", O_PATH | O_DIRECTORY);
    if (made < 0) return false;
    if (made != fd) {
      const int moved = dup2(made, fd);
      close(made);
      if (moved != fd) return false;
    }
  }
  return true;
}
