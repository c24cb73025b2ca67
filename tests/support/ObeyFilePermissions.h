#pragma once
// Makes the calling thread obey file permissions as any user does, also when
// the tests run as root: for as long as the object lives, the capabilities
// that pass over them are not in effect.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace norvia::test {

class ObeyFilePermissions {
 public:
  ObeyFilePermissions() { Set(false); }
  ~ObeyFilePermissions() { Set(true); }
  ObeyFilePermissions(const ObeyFilePermissions&) = delete;
  ObeyFilePermissions& operator=(const ObeyFilePermissions&) = delete;

 private:
  static void Set(bool effective) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      const unsigned bit = 1u << (cap % 32);
      if (effective) data[cap / 32].effective |= data[cap / 32].permitted & bit;
      else data[cap / 32].effective &= ~bit;
    }
    syscall(SYS_capset, &header, data);
  }
};

}  // namespace norvia::test
