// detect_os_type: the id= line first, then the ordered text search.
#include <gtest/gtest.h>

#include "ssh/os_detect.hpp"

namespace tarnvik::ssh {
namespace {

TEST(OsDetectTest, Table) {
  struct Case {
    const char* probe;
    const char* os;
  } cases[] = {
      // id= values, whole and exact after lower-casing
      {"NAME=\"Ubuntu\"\nID=ubuntu\n", "ubuntu"},
      {"ID=rocky\n", "centos"},
      {"ID=\"rocky\"\n", "centos"},
      {"ID=\"\"\"almalinux\"\n", "centos"},
      {"ID=rhel\n", "centos"},
      {"ID=ol\n", "oracle-linux"},
      {"ID=amzn\n", "amazon-linux"},
      {"ID=sles\n", "opensuse"},
      {"ID=opensuse-tumbleweed\n", "opensuse"},
      {"ID=archarm\n", "arch"},
      {"ID=manjaro\n", "arch"},
      {"ID=Debian\n", "debian"},
      {"ID=raspbian\n", "raspbian"},
      {"ID=freebsd\n", "freebsd"},
      {"ID=netbsd\n", "netbsd"},
      {"ID=openbsd\r\nVERSION=7.4\r\n", "openbsd"},
      // white space around the line and the value, Unicode white space too
      {"  \tID= fedora \n", "fedora"},
      {"\xC2\xA0ID=alpine\xE2\x80\x83\n", "alpine"},
      // single quotes stay, so the search decides
      {"ID='fedora'\n", "fedora"},
      // an id outside the table falls to the search over every line
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "ubuntu"},
      {"ID=kali\nID_LIKE=debian\n", "debian"},
      {"ID=eurolinux\nID_LIKE=\"rhel fedora\"\n", "centos"},
      {"NAME=Raspbian on Debian\n", "raspbian"},
      // only the first id= line counts; VERSION_ID= is not an id line
      {"VERSION_ID=ubuntu\nID=gentoo\nID=debian\n", "ubuntu"},
      {"ID=gentoo\nID=alpine\n", "alpine"},
      {"ID=gentoo\nHOME_URL=https://www.gentoo.org/search\n", "arch"},
      // uname fallback
      {"Linux\n", "linux"},
      {"Darwin\n", "macos"},
      {"FreeBSD\n", "freebsd"},
      // Unicode lower-casing: KELVIN SIGN is a k
      {"NAME=ROC\xE2\x84\xAAY\n", "centos"},
      {"", ""},
      {"ID=\nNAME=Plan 9\n", ""},
      {"sh: 1: uname: not found\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_os_type(c.probe), c.os) << "probe: " << c.probe;
  }
}

TEST(OsDetectTest, LowerCasingKeepsOtherCharacters) {
  EXPECT_EQ(lower_case_for_matching("ABC \xC3\x89t\xC3\xA9 \xE2\x84\xAA \xC4\xB0"),
            "abc \xC3\x89t\xC3\xA9 k i\xCC\x87");
}

}  // namespace
}  // namespace tarnvik::ssh
