#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uQaServiceSandbox.h"

using qa::TQaServiceSandbox;

// What the unit's options hide, judged on paths that need not exist.
TEST(ServiceSandbox, FollowsTheUnitsOptions) {
  struct Case {
    const char* What;
    std::string Unit;
    std::vector<std::string> Hidden, Seen;
  };
  const std::vector<Case> cases = {
      {"the shipped unit", qa::QaShippedServiceUnit(),
       {"/home/op/c.json", "/root/k.pem", "/tmp/c.json", "/var/tmp/x/c.json", "/run/user/1000/c.json", "/home"},
       {"/etc/quorvel/c.json", "/srv/c.json", "/var/lib/quorvel-for-automation/c.json", "/homely/c.json",
        "/opt/tmp/c.json"}},
      {"no sandbox", "[Service]\nExecStart=/x\n", {}, {"/home/op/c.json", "/tmp/c.json"}},
      {"read-only home", "[Service]\nProtectHome=read-only\nProtectSystem=strict\n", {}, {"/home/op/c.json", "/usr/c"}},
      {"tmpfs home", "[Service]\nProtectHome=tmpfs\n", {"/home/op/c.json"}, {"/tmp/c.json"}},
      {"options of another section", "[Unit]\nPrivateTmp=yes\nProtectHome=yes\n", {}, {"/tmp/c", "/home/c"}},
      {"a drop-in that turns an option off",
       "# /etc/systemd/system/Q.service\n[Service]\nPrivateTmp=yes\nProtectHome=yes\n\n"
       "# /etc/systemd/system/Q.service.d/override.conf\n[Service]\nPrivateTmp=no\n",
       {"/home/op/c.json"}, {"/tmp/c.json"}},
      {"dynamic user", "[Service]\nDynamicUser=yes\n", {"/tmp/c.json"}, {"/home/c.json"}},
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
  EXPECT_EQ(TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).WhyHidden("/home/op/../op/c.json"),
            "its unit hides /home (ProtectHome=yes)");
  EXPECT_EQ(TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).WhyHidden("/tmp/c.json"),
            "its unit hides /tmp (PrivateTmp=yes)");
}
