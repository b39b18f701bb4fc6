// Capabilities are cleared with the raw capset system call, so the program
// needs no capability library.
#include "privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages.h"

bool DropPrivileges(std::string& Why) {
  const uid_t Uid = ::getuid();
  const gid_t Gid = ::getgid();
  // Group first: once the user id is back, the group can't be changed.
  if (::getegid() != Gid && ::setresgid(Gid, Gid, Gid) != 0) {
    Why = MessageText<TMessage::GroupNotRestored>(std::strerror(errno));
    return false;
  }
  if (::geteuid() != Uid && ::setresuid(Uid, Uid, Uid) != 0) {
    Why = MessageText<TMessage::UserNotRestored>(std::strerror(errno));
    return false;
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);  // fails harmlessly on old kernels
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &Header, Data) != 0) {
    Why = MessageText<TMessage::CapabilitiesKept>(std::strerror(errno));
    return false;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    Why = MessageText<TMessage::NewPrivilegesAllowed>(std::strerror(errno));
    return false;
  }
  return true;
}
