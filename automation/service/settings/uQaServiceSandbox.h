// What the service's unit keeps the service from seeing.
//
// The service runs in the sandbox its systemd unit sets up (QuorvelForAutomation.service):
// folders its options hide are not there for the service, however readable they are to
// root outside it. The settings step stores only paths the service will find, so it
// asks this, derived from the unit's own options, rather than keeping a list of its own:
//   ProtectHome=yes|tmpfs          /home, /root, /run/user  (read-only hides nothing)
//   PrivateTmp=yes, DynamicUser=yes /tmp, /var/tmp          (the service has its own)
//   InaccessiblePaths=, TemporaryFileSystem=   the folders named
//   BindPaths=, BindReadOnlyPaths=             the folders they bind are seen again
// ProtectSystem= makes folders read-only, which hides nothing the service only reads.
// The unit's User=, Group= and SupplementaryGroups= say who the service reads as: a
// file that user may not read (its mode, or a folder on the way it may not enter)
// stops the service as surely as one that is hidden.
#pragma once

#include <string>
#include <vector>

namespace qa {

class TQaServiceSandbox {
 public:
  // The options of aUnitText (a unit file, or what "systemctl cat" shows of it: the
  // file and its drop-ins, later settings overriding earlier ones). A text with no
  // [Service] section is no unit of the service (nothing installed, an answer that is
  // no unit): the shipped unit's options hold then.
  static TQaServiceSandbox OfUnit(const std::string& aUnitText);

  // Why the service cannot see aPath (an absolute path), e.g. "its unit hides /home
  // (ProtectHome=yes)"; empty when it can. The path is judged as written and with its
  // links resolved.
  std::string WhyHidden(const std::string& aPath) const;

  // Why the service's user cannot read the file aPath (as the unit names the user,
  // judged by the modes of the file and of the folders on its way, links resolved),
  // e.g. "the service's user quorvel may not read it (mode 0600, owner root)"; empty
  // when it can, when the service runs as root, when the unit names no user, or when
  // that user does not exist here (WhyNoUser says so), or the file has an access control list.
  std::string WhyUnreadable(const std::string& aPath) const;
  // Why the service cannot start as the user its unit names, e.g. "its unit runs it as
  // the user quorvel, which does not exist on this machine"; empty when that user exists,
  // is a number (systemd takes one without an entry), or the unit names none or makes
  // one at each start.
  std::string WhyNoUser() const;
  const std::string& User() const { return theUser; }

  struct THidden {
    std::string Folder;
    std::string Option;  // the setting that hides it, "ProtectHome=yes"
  };
  const std::vector<THidden>& Hidden() const { return theHidden; }

 private:
  std::string WhyHiddenAsIs(const std::string& aPath) const;

  std::vector<THidden> theHidden;
  std::vector<std::string> theBound;
  std::string theUser, theGroup;
  std::vector<std::string> theSupplementaryGroups;
};

// The unit as this build ships it (automation/service/QuorvelForAutomation.service).
const std::string& QaShippedServiceUnit();

}  // namespace qa
