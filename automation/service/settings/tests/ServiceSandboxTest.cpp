/*
 * Checks how a service unit's text is turned into answers about files: whether the unit's options
 * hide a path, whether its user may read a file, and whether that user exists. Each test hands a
 * text to OfUnit and queries the resulting sandbox, where an empty string means no objection and
 * other text is the reason. The path checks need no real files, whereas the permission checks
 * build files with exact modes in a temporary folder and depend on the accounts of the machine, so
 * they skip where those do not fit.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "uQaServiceSandbox.h"
#include "uVmTempFolder.h"

using qa::TQaServiceSandbox;

// What the unit's options hide, judged on paths that need not exist.
TEST(ServiceSandbox, FollowsTheUnitsOptions) {
  // Hidden paths must give some reason and seen paths none; What names the case when an
  // expectation fails.
  struct Case {
    const char* What;
    std::string Unit;
    std::vector<std::string> Hidden, Seen;
  };
  // Folders match by whole path components: /home hides /home/op/c.json but not /homely/c.json,
  // and /data leaves /database/c alone. A later assignment overrides an earlier one, so the
  // drop-in's PrivateTmp=no wins, yet DynamicUser=yes keeps /tmp hidden even against
  // PrivateTmp=no. In path lists a leading dash, a trailing slash, an option such as :ro and a
  // continued line must all be coped with, and an empty assignment clears the list. A bind opens
  // its destination: -/srv/a:/home/b makes /home/b visible while /home/bee stays hidden.
  const std::vector<Case> cases = {
      {"the shipped unit", qa::QaShippedServiceUnit(),
       {"/home/op/c.json", "/root/k.pem", "/tmp/c.json", "/var/tmp/x/c.json", "/run/user/1000/c.json", "/home"},
       {"/etc/quorvel/c.json", "/srv/c.json", "/var/lib/quorvel-for-automation/c.json", "/homely/c.json",
        "/opt/tmp/c.json"}},
      {"no sandbox", "[Service]\nExecStart=/x\n", {}, {"/home/op/c.json", "/tmp/c.json"}},
      {"read-only home", "[Service]\nProtectHome=read-only\nProtectSystem=strict\n", {}, {"/home/op/c.json", "/usr/c"}},
      {"tmpfs home", "[Service]\nProtectHome=tmpfs\n", {"/home/op/c.json"}, {"/tmp/c.json"}},
      {"options of another section", "[Unit]\nPrivateTmp=no\n[Service]\nProtectHome=no\n[Install]\nPrivateTmp=yes\n",
       {}, {"/tmp/c", "/home/c"}},
      {"booleans in any case", "[Service]\nProtectHome=Yes\nPrivateTmp=TRUE\n", {"/home/op/c.json", "/tmp/c.json"}, {}},
      {"booleans in short", "[Service]\nProtectHome=y\nPrivateTmp=t\n", {"/root/c.json", "/var/tmp/c.json"}, {}},
      {"a drop-in that turns an option off",
       "# /etc/systemd/system/Q.service\n[Service]\nPrivateTmp=yes\nProtectHome=yes\n\n"
       "# /etc/systemd/system/Q.service.d/override.conf\n[Service]\nPrivateTmp=no\n",
       {"/home/op/c.json"}, {"/tmp/c.json"}},
      {"dynamic user", "[Service]\nDynamicUser=yes\n", {"/tmp/c.json"}, {"/home/c.json"}},
      {"dynamic user with PrivateTmp off", "[Service]\nDynamicUser=yes\nPrivateTmp=no\n", {"/tmp/c.json"}, {}},
      {"paths made inaccessible", "[Service]\nInaccessiblePaths=/srv/secret -/data \\\n  /opt/x/\nTemporaryFileSystem=/mnt:ro\n",
       {"/srv/secret/c.json", "/data/c.json", "/opt/x/c.json", "/mnt/c.json"}, {"/srv/c.json", "/database/c"}},
      {"a list emptied", "[Service]\nInaccessiblePaths=/srv\nInaccessiblePaths=\n", {}, {"/srv/c.json"}},
      {"a folder bound back", "[Service]\nProtectHome=yes\nBindReadOnlyPaths=/home/op/certs -/srv/a:/home/b\n",
       {"/home/op/c.json", "/home/bee/c"}, {"/home/op/certs/c.pem", "/home/b/c.json", "/srv/a/c"}},
  };
  for (const Case& c : cases) {
    const TQaServiceSandbox sandbox = TQaServiceSandbox::OfUnit(c.Unit);
    for (const std::string& path : c.Hidden) EXPECT_NE(sandbox.WhyHidden(path), "") << c.What << ": " << path;
    for (const std::string& path : c.Seen) EXPECT_EQ(sandbox.WhyHidden(path), "") << c.What << ": " << path;
  }
  // A path with a .. step in it still gets the reason that names the hidden folder and the option
  // behind it.
  EXPECT_EQ(TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).WhyHidden("/home/op/../op/c.json"),
            "its unit hides /home (ProtectHome=yes)");
  EXPECT_EQ(TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).WhyHidden("/tmp/c.json"),
            "its unit hides /tmp (PrivateTmp=yes)");
}

// Who the unit runs the service as, judged by the modes of the file and its folders.
TEST(ServiceSandbox, AFileTheServicesUserCannotReadIsNamed) {
  if (!::getpwnam("nobody") || !::getgrnam("nogroup")) GTEST_SKIP() << "no user nobody or group nogroup here";
  // As nobody the test would own the files it creates, and the refusals expected below would not
  // come.
  if (::geteuid() == ::getpwnam("nobody")->pw_uid) GTEST_SKIP() << "runs as nobody";
  vm::TVmTempFolder folder("qasandbox");
  // Others must be able to enter the folder, or each file in it would be refused on the way and
  // its own mode would never count.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  const std::string open = folder.File("open.pem"), own = folder.File("own.pem"), closedFolder = folder.File("closed");
  const std::string inClosed = closedFolder + "/c.pem";
  // Only the owner may enter this folder, while the file inside gets 0644 below, so a refusal of
  // that file can come from the folder alone.
  ASSERT_EQ(::mkdir(closedFolder.c_str(), 0700), 0);
  for (const std::string& file : {open, own, inClosed}) std::ofstream(file) << "x";
  // The modes are set after the files are written because the umask also shapes the mode a new
  // file gets.
  ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
  // With 0640 the owner and the group may read and others may not; nobody counts as other until
  // the file's group is changed further down.
  ASSERT_EQ(::chmod(own.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(inClosed.c_str(), 0644), 0);
  const TQaServiceSandbox nobody = TQaServiceSandbox::OfUnit("[Service]\nUser=nobody\n");
  EXPECT_EQ(nobody.WhyUnreadable(open), "");
  // The reason quotes the mode, so a reader can tell a closed file from a closed folder.
  EXPECT_NE(nobody.WhyUnreadable(own).find("the service's user nobody may not read it (mode 0640"), std::string::npos)
      << nobody.WhyUnreadable(own);
  EXPECT_NE(nobody.WhyUnreadable(inClosed).find("may not enter the folder on its way (mode 0700"), std::string::npos)
      << nobody.WhyUnreadable(inClosed);
  // The group the unit gives the service, or one it adds, reads a file of that group.
  ASSERT_EQ(::chown(own.c_str(), ::geteuid(), ::getgrnam("nogroup")->gr_gid), 0) << std::strerror(errno);
  // The file now belongs to nogroup, and the 4 in the middle of 0640 lets that group read.
  EXPECT_EQ(TQaServiceSandbox::OfUnit("[Service]\nUser=nobody\nGroup=nogroup\n").WhyUnreadable(own), "");
  // Group=root alone would not open the file; the supplementary group does.
  EXPECT_EQ(TQaServiceSandbox::OfUnit("[Service]\nUser=nobody\nGroup=root\nSupplementaryGroups=nogroup\n")
                .WhyUnreadable(own),
            "");
  // The counterpart without the supplementary group: Group= decides the main group, even where the
  // user database gives nobody the group nogroup.
  EXPECT_NE(TQaServiceSandbox::OfUnit("[Service]\nUser=nobody\nGroup=root\n").WhyUnreadable(own), "");
  // A number names a user or a group too, also one the user database does not hold.
  const std::string nobodyId = std::to_string(::getpwnam("nobody")->pw_uid);
  const std::string nogroupId = std::to_string(::getgrnam("nogroup")->gr_gid);
  EXPECT_EQ(TQaServiceSandbox::OfUnit("[Service]\nUser=" + nobodyId + "\nGroup=" + nogroupId + "\n").WhyUnreadable(own),
            "");
  // Without a Group= line the closed folder still refuses, since 0700 gives neither group nor
  // others a way in.
  EXPECT_NE(TQaServiceSandbox::OfUnit("[Service]\nUser=" + nobodyId + "\n")
                .WhyUnreadable(inClosed)
                .find("may not enter the folder on its way (mode 0700"),
            std::string::npos);
  // These checks need a number without an account, so they are left out where 4000000 happens to
  // have one.
  if (!::getpwuid(4000000)) {
    // With no name to look up, the reason shows the number itself, and the user is judged by the
    // bits for others.
    EXPECT_NE(TQaServiceSandbox::OfUnit("[Service]\nUser=4000000\n")
                  .WhyUnreadable(own)
                  .find("the service's user 4000000 may not read it (mode 0640"),
              std::string::npos)
        << TQaServiceSandbox::OfUnit("[Service]\nUser=4000000\n").WhyUnreadable(own);
    // The numeric group is enough to read the file, although the user has no entry in the
    // database.
    EXPECT_EQ(TQaServiceSandbox::OfUnit("[Service]\nUser=4000000\nGroup=" + nogroupId + "\n").WhyUnreadable(own), "");
  }
  // No user, root, a user not made yet, a user made at each start: nothing to judge.
  for (const char* unit : {"[Service]\n", "[Service]\nUser=root\n", "[Service]\nUser=0\n",
                           "[Service]\nUser=no-such-user-of-qfa\n", "[Service]\nUser=nobody\nDynamicUser=yes\n"})
    EXPECT_EQ(TQaServiceSandbox::OfUnit(unit).WhyUnreadable(inClosed), "") << unit;
}

// A user the unit names that does not exist here is named; a number, root, no user or a
// user made at each start is not.
TEST(ServiceSandbox, AUserThatDoesNotExistIsNamed) {
  // The expectations below hold only while this name is free.
  if (::getpwnam("no-such-user-of-qfa")) GTEST_SKIP() << "a user no-such-user-of-qfa exists";
  EXPECT_EQ(TQaServiceSandbox::OfUnit("[Service]\nUser=no-such-user-of-qfa\n").WhyNoUser(),
            "its unit runs it as the user no-such-user-of-qfa, which does not exist on this machine");
  // The last text has two [Service] sections; the later User=root replaces the missing user, so
  // there is nothing to report.
  for (const char* unit : {"[Service]\n", "[Service]\nUser=root\n", "[Service]\nUser=4000000\n",
                           "[Service]\nUser=no-such-user-of-qfa\nDynamicUser=yes\n",
                           "[Service]\nUser=no-such-user-of-qfa\n[Service]\nUser=root\n"})
    EXPECT_EQ(TQaServiceSandbox::OfUnit(unit).WhyNoUser(), "") << unit;
  const std::string shipped = TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).WhyNoUser();
  // Compares against the machine instead of a fixed answer: the reason must be empty exactly when
  // the user quorvel exists, so the test holds both before and after that account is made.
  EXPECT_EQ(shipped.empty(), ::getpwnam("quorvel") != nullptr) << shipped;
}

// A text that holds no [Service] section is no unit of the service: a failed or empty
// answer of the service manager, a stand-in that answers every call alike, a unit that
// is not installed. The service will run under the shipped unit, so its options hold.
TEST(ServiceSandbox, ATextThatIsNoServiceUnitReadsAsTheShippedUnit) {
  // The last two texts are proper unit syntax, which shows that it is the [Service] section that
  // counts and not merely some section or a non-empty answer.
  for (const std::string text : {"", "active\n", "inactive", "No files found for QuorvelForAutomation.service.\n",
                                 "# /etc/systemd/system/QuorvelForAutomation.service\n[Unit]\nDescription=x\n",
                                 "[Install]\nWantedBy=multi-user.target\n"}) {
    const TQaServiceSandbox sandbox = TQaServiceSandbox::OfUnit(text);
    // Whole reasons are compared, because they name the folder and the option and so show that the
    // shipped unit's settings are in force.
    EXPECT_EQ(sandbox.WhyHidden("/tmp/q/c.json"), "its unit hides /tmp (PrivateTmp=yes)") << text;
    EXPECT_EQ(sandbox.WhyHidden("/home/q/c.json"), "its unit hides /home (ProtectHome=yes)") << text;
    EXPECT_EQ(sandbox.WhyHidden("/root/q/c.json"), "its unit hides /root (ProtectHome=yes)") << text;
    EXPECT_EQ(sandbox.WhyHidden("/run/user/0/c.json"), "its unit hides /run/user (ProtectHome=yes)") << text;
    EXPECT_EQ(sandbox.WhyHidden("/etc/quorvel/c.json"), "") << text;
    // The user must come from the shipped unit as well, not just the hidden folders.
    EXPECT_EQ(sandbox.User(), TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).User()) << text;
  }
}
