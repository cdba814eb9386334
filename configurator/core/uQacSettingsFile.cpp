/*
 * Turns the registry layer's error texts about a settings file into messages an operator can act
 * on. HiveProblemOf picks the file, the kind of problem and the reason out of the text by its
 * fixed wording; the read and write messages then switch on that kind and add a cause and an
 * advice. No state is kept between calls, though a damaged file may be opened again to find its
 * first JSON error. Since all of this rests on matching phrases, a change of the registry's
 * wording makes a message fall back to the raw text.
 */
#include "uQacSettingsFile.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "uQacStoreAndRestart.h"

namespace qac {

namespace {

namespace fs = std::filesystem;

// What the registry layer's text says went wrong with a hive file.
struct THiveProblem {
  // pkNone stands for a text that names no file or fits none of the known phrases; both message
  // functions then fall back on the raw error.
  enum TKind { pkNone, pkDamaged, pkUnreadable, pkUnwritable, pkUnlockable } Kind = pkNone;
  std::string File;
  std::string Reason;  // the system's reason, or what is damaged; may be empty
};

THiveProblem HiveProblemOf(const std::string& aError, const std::string& aFile) {
  THiveProblem p;
  // 'Registry file "F" is damaged[: why]', 'Cannot read|write|lock registry file "F": why',
  // possibly after the settings layer's own words ("Failed to write key '...': ").
  size_t name = std::string::npos, end = std::string::npos;
  // The expected file is looked for by its whole name first, so that a quote character inside that
  // name cannot cut it short. Any other file's name is taken up to the next quote.
  if (!aFile.empty() && (name = aError.find("egistry file \"" + aFile + "\"")) != std::string::npos) {
    // 14 is the length of the searched words with the opening quote, so name now stands on the
    // first byte of the file name.
    name += 14;
    end = name + aFile.size();
  } else if ((name = aError.find("egistry file \"")) != std::string::npos) {
    name += 14;
    end = aError.find('"', name);
  }
  // Without the phrase or its closing quote the result stays pkNone with an empty File, and the
  // callers put their own aFile in its place.
  if (name == std::string::npos || end == std::string::npos || name < 1) return p;
  // Example: 'Cannot read registry file "/a": Permission denied' gives File "/a", before "Cannot
  // read r" and after ": Permission denied", hence pkUnreadable with the reason "Permission
  // denied".
  p.File = aError.substr(name, end - name);
  const std::string before = aError.substr(0, name - 14), after = aError.substr(end + 1);
  if (after.rfind(" is damaged", 0) == 0) {
    p.Kind = THiveProblem::pkDamaged;
    if (after.rfind(" is damaged: ", 0) == 0) p.Reason = after.substr(13);
  } else {
    if (before.find("Cannot read") != std::string::npos) p.Kind = THiveProblem::pkUnreadable;
    else if (before.find("Cannot write") != std::string::npos) p.Kind = THiveProblem::pkUnwritable;
    else if (before.find("Cannot lock") != std::string::npos) p.Kind = THiveProblem::pkUnlockable;
    if (after.rfind(": ", 0) == 0) p.Reason = after.substr(2);
  }
  return p;
}

// A user id without an entry in the user database makes getpwuid return null; the number is shown
// then.
std::string OwnUser() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return "uid " + std::to_string(geteuid());
}

// A bare file name has an empty parent path, which means the current folder.
std::string FolderOf(const std::string& aFile) {
  const std::string folder = fs::path(aFile).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

bool EndsWith(const std::string& aText, const std::string& aEnd) {
  return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

// Why a damaged file is no settings file, in plain words; the file is read through (no
// tree kept) when the registry's text names no reason.
std::string WhyDamaged(const THiveProblem& aProblem) {
  const std::string& r = aProblem.Reason;
  if (r == "it is empty") return "it is empty";
  if (r.rfind("nested deeper than ", 0) == 0) return "its keys are " + r + ", deeper than any settings file";
  if (!r.empty()) return "it holds JSON, but not laid out as a settings file of this system";
  // Only a missing reason leads to reading the file again. It may have changed or become
  // unreadable since the error, so this can still end in the general answer.
  std::ifstream in(aProblem.File, std::ios::binary);
  if (!in) return "it is damaged";
  std::string top;
  const std::string where = QacFirstJsonError(in, &top);
  if (!where.empty()) return "it is no JSON text; the first error is at " + where;
  // Here the text did parse, so only its shape can be wrong: a file holding [1] yields "its top
  // level is a JSON array".
  if (!top.empty() && top != "object") return "its top level is a JSON " + top + ", not the object every settings file is";
  return "it is damaged";
}

std::string WhyUnreadable(const THiveProblem& aProblem) {
  const std::string& r = aProblem.Reason;
  if (r == "not a regular file") return "it is no ordinary file (a folder, or a device)";
  if (r == "Permission denied") return "you (user " + OwnUser() + ") may not read it (Permission denied)";
  return r.empty() ? std::string("it cannot be opened") : r;
}

// What to do about a write the system refused, by the system's reason.
std::string WriteAdvice(const std::string& aReason, const std::string& aFile) {
  const std::string folder = FolderOf(aFile);
  const std::pair<const char*, std::string> advice[] = {
      {"Operation not permitted",
       "The file or its folder may be marked unchangeable (lsattr shows an \"i\"; as root, \"chattr -i " + aFile +
           "\" takes the mark away), or its file system refuses the change: mend that, then save again."},
      {"Permission denied", "Root must be able to write the file and its folder " + folder +
                                ": check their modes and how their file system is mounted, then save again."},
      {"Read-only file system", "The file system that holds " + folder +
                                    " is mounted read-only: mount it for writing again, then save again."},
      {"No space left on device", "Free some room on the file system that holds " + folder + ", then save again."},
      {"Disk quota exceeded", "Free some room on the file system that holds " + folder + ", then save again."},
      {"File too large", "A limit on the size of files (ulimit -f) stops the write: lift it, then save again."},
      {"Input/output error", "The disk reports an error: check it (the kernel's messages, dmesg), then save again."},
  };
  // The end of the reason is compared, because other words may stand before the system's own text.
  // The texts must match the system's English wording exactly.
  for (const auto& [reason, what] : advice)
    if (EndsWith(aReason, reason)) return what;
  return "Check the file and its folder " + folder + ", then save again.";
}

const char* const kGoesOn = "The wizard goes on without these settings (the connection test only) and does not "
                            "write over the file. ";

}  // namespace

std::string QacInstallerCommand() {
  std::error_code ec;
  std::vector<fs::path> candidates;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a program at /src/build/bin/tool the two candidates are
    // /src/build/bin/install-service.sh and /src/scripts/install-service.sh. The order matters:
    // the first one that exists is used.
    candidates.push_back(program.parent_path() / "install-service.sh");
    // build/bin/ of a build tree beside its sources.
    candidates.push_back(program.parent_path().parent_path().parent_path() / "scripts" / "install-service.sh");
  }
  candidates.push_back(fs::path(QAC_SOURCE_DIR) / "scripts" / "install-service.sh");
  for (const fs::path& c : candidates) {
    // The error_code form makes a candidate that is missing or cannot be reached count as no file
    // instead of throwing.
    if (!fs::is_regular_file(c, ec)) continue;
    // The cleaned-up path is only for display; when it cannot be worked out, the candidate is
    // shown as it was built.
    const fs::path whole = fs::weakly_canonical(c, ec);
    return "sudo " + (ec ? c : whole).string();
  }
  return "sudo scripts/install-service.sh (in the folder of the Quorvel for Automation sources)";
}

std::string QacSettingsReadMessage(const std::string& aError, const std::string& aFile) {
  const THiveProblem p = HiveProblemOf(aError, aFile);
  const std::string file = p.File.empty() ? aFile : p.File;
  const std::string again = "; then start the wizard again.";
  switch (p.Kind) {
    case THiveProblem::pkDamaged:
      return "The settings file " + file + " cannot be read: " + WhyDamaged(p) + ".\n" + kGoesOn +
             "Restore the file from a backup, or move it aside and run \"" + QacInstallerCommand() +
             "\" to write a new one" + again;
    case THiveProblem::pkUnreadable:
      if (p.Reason == "Permission denied")
        return "The settings file " + file + " cannot be read: " + WhyUnreadable(p) + ".\n" + kGoesOn +
               "Let every user read it (as root: \"chmod 0644 " + file +
               "\"; the installation leaves it so), or start the wizard as root.";
      if (p.Reason == "not a regular file")
        return "The settings file " + file + " cannot be read: " + WhyUnreadable(p) + ".\n" + kGoesOn +
               "Move what is there aside and run \"" + QacInstallerCommand() + "\" to write a new settings file" +
               again;
      return "The settings file " + file + " cannot be read: " + WhyUnreadable(p) + ".\n" + kGoesOn +
             "Mend or restore the file" + again;
    // Write and lock problems land here too, together with pkNone, as they are not expected from a
    // read; the raw text is kept so that no detail is lost.
    default:
      return aError + "\n" + kGoesOn + "Mend or restore the file" + again;
  }
}

std::string QacSettingsWriteMessage(const std::string& aError, const std::string& aFile) {
  const THiveProblem p = HiveProblemOf(aError, aFile);
  const std::string file = p.File.empty() ? aFile : p.File;
  const std::string lead = "The settings were not stored: the settings file " + file;
  switch (p.Kind) {
    case THiveProblem::pkDamaged:
      return lead + " cannot be read (" + WhyDamaged(p) + "), so it is not written over.\nRestore the file from a "
             "backup, or move it aside and run \"" + QacInstallerCommand() + "\" to write a new one; then save again.";
    // "not a regular file" gets its own advice because WriteAdvice has no entry for it and would
    // only give its general answer.
    case THiveProblem::pkUnreadable:
      return lead + " cannot be read (" + WhyUnreadable(p) + "), so it is not written over.\n" +
             (p.Reason == "not a regular file"
                  ? "Move what is there aside and run \"" + QacInstallerCommand() +
                        "\" to write a new settings file; then save again."
                  : WriteAdvice(p.Reason, file));
    case THiveProblem::pkUnwritable:
      return lead + " cannot be written (" + p.Reason + ").\n" + WriteAdvice(p.Reason, file);
    case THiveProblem::pkUnlockable:
      return lead + " cannot be locked for the change (" + p.Reason + ").\n" + WriteAdvice(p.Reason, file);
    // No file problem was recognised, so advice about a file could mislead; the text goes out
    // unchanged below.
    case THiveProblem::pkNone: break;
  }
  return aError;
}

}  // namespace qac
