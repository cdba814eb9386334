#!/usr/bin/env bash
# Installs (or removes) the job server of Quorvel for Automation as a systemd service.
#
#   sudo scripts/install-service.sh [--build DIR] [--prefix DIR] [--user NAME] [--no-start]
#   sudo scripts/install-service.sh --uninstall [--purge]
#   scripts/install-service.sh --root DIR --no-start
#
# --root DIR installs into DIR as if it were / (for packaging and tests): nothing is
# started, no user is made and systemctl is not called; it needs root only with --user
# (an existing user, who then owns the job store and log folders; without it they
# belong to whoever runs the script, and systemd hands them to the service's user at
# its first start). --user NAME runs the service as NAME instead of "quorvel".
#
# Install: copies the service program, the engine program, the nesting library, the
# configurator with its test page and the examples (into "Examples") from the build folder
# (default: build/) to the program folder (default: /usr/local/lib/vermio/QuorvelForAutomation),
# creates the system user "quorvel", the job store /var/lib/quorvel-for-automation/store
# and the log folder /var/log/quorvel-for-automation owned by that user, writes the
# default settings to the machine hive /etc/vermio/registry.json (only when the
# settings key of this version is missing: existing settings are kept; after an
# upgrade the newest older version's settings are carried over to the new version's
# key, as the programs themselves read them, never defaults), installs the
# unit QuorvelForAutomation.service, enables it and starts it. The default settings let
# the service listen on 127.0.0.1 only, without TLS (see docs/service.md to open it to the network).
# Everything is checked before the first file is written (the settings file's layout
# too), and each file written is named; below --root nothing else is left (the
# settings file's lock goes again, and one that was there before is named). Each file is
# written beside its place and renamed into it: a run that stops early (a full disk)
# removes the file it was writing, names the step it stopped at and exits non-zero, so
# no half-written file is left. The settings file is always /etc/vermio/registry.json
# (below --root), the one the unit's service reads: VM_REGISTRY_HKLM is not used, nor is
# any other VM_* variable. The settings file keeps its mode, owner and group, and a
# settings file that is a symbolic link stays one.
# Uninstall: stops and disables the service and removes the unit, the program folder
# and the user. The job store, the log folder and the settings stay, so no job is
# lost; --purge removes them too.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
prefix="/usr/local/lib/vermio/QuorvelForAutomation"
uninstall=0
purge=0
start=1
root=""
user="quorvel"
user_given=0
state="/var/lib/quorvel-for-automation"
logs="/var/log/quorvel-for-automation"
hive="/etc/vermio/registry.json"
unit="/etc/systemd/system/QuorvelForAutomation.service"

fail() {
  echo "install-service.sh: $*" >&2
  exit 1
}

# The settings file (the machine hive): "check" its layout, "add" this version's key,
# "purge" the program's keys. Every failure is one line, never a traceback. A change
# is written beside the file the name leads to (a link stays a link) under the hive's
# lock, with the old file's mode, owner and group, and renamed over it.
hive_py=$(cat <<'PY'
import copy, fcntl, json, os, re, sys, tempfile

def refuse(text):
    sys.stderr.write("install-service.sh: %s\n" % text)
    sys.exit(3)

def load(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
        hive = json.loads(raw.decode("utf-8-sig"))
    except (OSError, UnicodeDecodeError, ValueError, RecursionError) as e:
        refuse("%s is no valid settings file (JSON): %s; mend it or move it away first." % (path, str(e).splitlines()[0] if str(e) else type(e).__name__))
    wrong = layout_fault(hive)
    if wrong:
        refuse("%s is no valid settings file (%s); mend it or move it away first." % (path, wrong))
    return hive

def layout_fault(hive):
    # Every key an object whose "keys" and "values", when there, are objects of keys and
    # of value objects, no deeper than 512 keys.
    if not isinstance(hive, dict):
        return "it is not a key"
    stack = [(hive, "the root key", 0)]
    while stack:
        key, where, depth = stack.pop()
        if depth > 512:
            return "%s lies deeper than 512 keys" % where
        values = key.get("values", {})
        if not isinstance(values, dict):
            return '"values" of %s is not an object' % where
        for name, value in values.items():
            if not isinstance(value, dict):
                return 'value "%s" of %s is not an object' % (name, where)
        keys = key.get("keys", {})
        if not isinstance(keys, dict):
            return '"keys" of %s is not an object' % where
        for name, sub in keys.items():
            path = name if depth == 0 else where[5:-1] + "\\" + name
            if not isinstance(sub, dict):
                return 'key "%s" is not an object' % path
            stack.append((sub, 'key "%s"' % path, depth + 1))
    return None

def find(key, name):
    return next((k for k in key.get("keys", {}) if k.lower() == name.lower()), None)

def version_of(name):
    m = re.fullmatch(r"([0-9]{1,9})\.([0-9]{1,9})", name)
    if not m or int(m.group(1)) > 65535 or int(m.group(2)) > 65535:
        return None
    return (int(m.group(1)), int(m.group(2)))

def take_lock(path):
    # The hive's lock, held from the read of the file to the write of the change, so
    # that no other writer's change made in between is lost.
    lock = os.open(os.path.realpath(path) + ".lock", os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock

def write(path, hive):
    target = os.path.realpath(path)
    folder = os.path.dirname(target)
    try:
        old = os.stat(target)
    except FileNotFoundError:
        old = None
    fd, tmp = tempfile.mkstemp(prefix=os.path.basename(target) + ".", dir=folder)
    try:
        with os.fdopen(fd, "w") as f:
            json.dump(hive, f, indent=2)
            f.write("\n")
            f.flush()
            os.fsync(f.fileno())
        if old is None:
            os.chmod(tmp, 0o644)
        else:
            made = os.stat(tmp)
            if (made.st_uid, made.st_gid) != (old.st_uid, old.st_gid):
                os.chown(tmp, old.st_uid, old.st_gid)
            os.chmod(tmp, old.st_mode & 0o7777)
        os.replace(tmp, target)
    except BaseException:
        os.unlink(tmp)
        raise

def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "check":
        load(path)
        return
    lock = take_lock(path)
    try:
        change(mode, path)
    finally:
        os.close(lock)

def change(mode, path):
    hive = load(path)
    if mode == "purge":
        key = hive
        for name in ["SOFTWARE", "Vermio"]:
            k = find(key, name)
            if k is None:
                return
            key = key["keys"][k]
        k = find(key, "QuorvelForAutomation")
        if k is not None:
            del key["keys"][k]
            write(path, hive)
        return
    version, store = sys.argv[3], sys.argv[4]
    key = hive
    for name in ["SOFTWARE", "Vermio", "QuorvelForAutomation"]:
        keys = key.setdefault("keys", {})
        match = find(key, name)
        if match is None:
            keys[name] = {"keys": {}, "values": {}}
            match = name
        key = keys[match]
        key.setdefault("values", {})
    if find(key, version) is not None:
        print("Kept the settings in %s." % path)
        return
    # The programs read the newest older version's key when their own is missing: an
    # upgrade carries that key over, so the service keeps what the operator set.
    own = version_of(version)
    older = [(version_of(k), k) for k in key.get("keys", {})]
    older = [(v, k) for v, k in older if v is not None and own is not None and v < own]
    if older:
        _, name = max(older)
        key["keys"][version] = copy.deepcopy(key["keys"][name])
        write(path, hive)
        print("Carried the settings of version %s over to version %s in %s." % (name, version, path))
        return
    key["keys"][version] = {"keys": {}, "values": {
        "Mode": {"type": "sz", "data": "service"},
        "ConfigPath": {"type": "sz", "data": ""},
        "Port": {"type": "dword", "data": 8080},
        "Bind Address": {"type": "sz", "data": "127.0.0.1"},
        "SSL Certificate Path": {"type": "sz", "data": ""},
        "SSL Key Path": {"type": "sz", "data": ""},
        "Store Path": {"type": "sz", "data": store}}}
    write(path, hive)
    print("Added the default settings to %s." % path)

try:
    main()
except SystemExit:
    raise
except BaseException as e:
    refuse("cannot change the settings file %s: %s" % (sys.argv[2], e))
PY
)

while [ $# -gt 0 ]; do
  case "$1" in
    --build|--prefix|--root|--user)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "Option $1 needs a value." >&2; exit 2; } ;;
  esac
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    --purge) purge=1; shift ;;
    --no-start) start=0; shift ;;
    --root)
      [ -d "$2" ] || fail "--root $2: no such folder."
      root="$(cd "$2" && pwd)"
      [ "$root" != "/" ] || root=""
      shift 2 ;;
    --user) user="$2"; user_given=1; shift 2 ;;
    -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
done

# Where the files go: the same paths below --root when given.
r_prefix="$root$prefix"
r_state="$root$state"
r_logs="$root$logs"
r_hive="$root$hive"
r_unit="$root$unit"

# What a run leaves when it ends, also early (a failed write, a full disk, a signal): the
# file it was writing (partial, beside its place) goes, and so does the settings file's
# lock when this run made it below --root; a run that stops early names the step it
# stopped at. Every file it put in place is named where it was put.
partial=""
step=""
hive_lock_made=""
on_exit() {
  local rc=$?
  local removed=""
  if [ -n "$partial" ] && { [ -e "$partial" ] || [ -L "$partial" ]; }; then
    rm -f -- "$partial" && removed="; removed the unfinished $partial"
  fi
  if [ -n "$hive_lock_made" ]; then rm -f -- "$hive_lock_made"; fi
  if [ "$rc" -ne 0 ] && [ -n "$step" ]; then
    echo "install-service.sh: stopped while $step (exit code $rc)$removed; the files named above as installed or written are in place, and nothing else was written." >&2
  fi
  return "$rc"
}
trap on_exit EXIT

# Below --root the tree is what a package ships: the settings file's lock, which every
# writer takes beside the file it leads to, goes again when this run made it (nothing else
# writes a staged tree meanwhile). A lock file that was there stays, and is named.
hive_lock_seen=0
note_hive_lock() {
  [ -n "$root" ] && [ "$hive_lock_seen" -eq 0 ] || return 0
  hive_lock_seen=1
  local lock
  lock="$(readlink -f -- "$r_hive" 2>/dev/null || echo "$r_hive").lock"
  if [ -e "$lock" ] || [ -L "$lock" ]; then
    echo "Left $lock as it was: it was there before this run (the settings file's lock; a package need not ship it)."
  else
    hive_lock_made="$lock"
  fi
}

# Checks first: nothing is written unless all of them pass.
if [ "$(id -u)" -ne 0 ]; then
  if [ -z "$root" ]; then
    echo "Run as root (sudo $0 ...)." >&2
    exit 1
  fi
  if [ "$uninstall" -eq 0 ] && [ "$user_given" -eq 1 ]; then
    fail "--user $user: giving the folders to a user needs root (sudo $0 ...)."
  fi
fi
# The owner of the job store and log folders: the service's user, made when missing;
# below --root only a user named with --user, who must exist.
owner=()
group="$user"
if [ "$uninstall" -eq 0 ]; then
  case "$user" in
    ''|-*|*[!A-Za-z0-9._-]*) fail "--user '$user': not a user name." ;;
  esac
  if [ -n "$root" ]; then
    if [ "$user_given" -eq 1 ]; then
      id "$user" >/dev/null 2>&1 || fail "--user $user: no such user (below --root no user is made)."
      group="$(id -gn "$user")"
      owner=(-o "$user" -g "$group")
    fi
  else
    # A user made here gets a group of its name.
    if id "$user" >/dev/null 2>&1; then group="$(id -gn "$user")"; fi
    owner=(-o "$user" -g "$group")
  fi
fi
have_systemd=0
if [ -z "$root" ] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then have_systemd=1; fi

# The settings key of this version: "major.minor" of the project version.
version_of_build() {
  local v=""
  if [ -f "$build/CMakeCache.txt" ]; then
    v="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
  fi
  if [ -z "$v" ]; then
    v="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt" | head -n 1)"
  fi
  echo "$v" | cut -d. -f1,2
}

if [ "$uninstall" -eq 1 ]; then
  if [ "$have_systemd" -eq 1 ] && [ -f "$r_unit" ]; then
    systemctl disable --now QuorvelForAutomation.service || true
  fi
  rm -f "$r_unit"
  [ "$have_systemd" -eq 1 ] && systemctl daemon-reload
  rm -rf "$r_prefix"
  # Only the user this script makes, never one named with --user.
  if [ -z "$root" ] && [ "$user" = "quorvel" ] && id "$user" >/dev/null 2>&1; then userdel "$user" || true; fi
  if [ "$purge" -eq 1 ]; then
    rm -rf "$r_state" "$r_logs"
    if [ -f "$r_hive" ] && command -v python3 >/dev/null; then
      note_hive_lock
      python3 -c "$hive_py" purge "$r_hive" || exit 1
    fi
    echo "Removed the service, its job store, its log folder and its settings."
  else
    echo "Removed the service. Kept: $r_state (job store), $r_logs (log) and the settings in $r_hive."
  fi
  exit 0
fi

# The caller's settings file is not the service's: said, not followed.
if [ -n "${VM_REGISTRY_HKLM:-}" ]; then
  echo "install-service.sh: VM_REGISTRY_HKLM is not used: the service reads its settings from $hive, so the script writes $r_hive." >&2
fi

program="$build/bin/QuorvelForAutomationService"
if [ ! -x "$program" ]; then
  echo "No service program at $program: build it first (scripts/build.sh release)." >&2
  exit 1
fi
version="$(version_of_build)"
if [ -z "$version" ]; then
  echo "Cannot tell the program version from $build/CMakeCache.txt or CMakeLists.txt." >&2
  exit 1
fi
# Settings already there must be a hive this script can add to.
if [ -s "$r_hive" ]; then
  if command -v python3 >/dev/null; then
    python3 -c "$hive_py" check "$r_hive" || exit 1
  fi
fi

# Copies a file into a folder and names it: put MODE FILE FOLDER. It is written beside its
# place and renamed into it, so a failed write leaves the file as it was.
put() {
  local dest
  dest="$3/$(basename "$2")"
  step="installing $dest"
  partial="$(mktemp "$3/.$(basename "$2").XXXXXX")"
  install -m "$1" "$2" "$partial"
  mv -f -- "$partial" "$dest"
  partial=""
  echo "Installed $dest"
}
# Makes folders: folder MODE FOLDER... (the owner's options before them, as install takes them).
folder() {
  step="making the folders ${*: -1}"
  install -d "$@"
}
# Copies a file of the build that may be missing (not built), or says so.
put_built() {
  if [ -f "$2" ]; then
    put "$@"
  else
    echo "Skipped $(basename "$2"): not built."
  fi
}

# Program folder: the service program, the engine program and the nesting library
# (which the programs load from their own folder).
folder -m 0755 "$r_prefix"
put 0755 "$program" "$r_prefix"
put_built 0755 "$build/bin/QuorvelForAutomation" "$r_prefix"
put_built 0644 "$build/bin/quorvel-nesting-lib.so" "$r_prefix"
# The configurator with its connection-test page, and the examples it shows (in
# "Examples" beside it).
put_built 0755 "$build/bin/QuorvelForAutomationConfig" "$r_prefix"
put_built 0644 "$build/bin/TestConnection.html" "$r_prefix"
# Every file under examples/, in the sub-folder it has there (the gallery's examples).
folder -m 0755 "$r_prefix/Examples"
while IFS= read -r -d '' example; do
  folder=$(dirname "${example#"$here/examples/"}")
  if [ "$folder" = . ]; then folder="$r_prefix/Examples"; else folder="$r_prefix/Examples/$folder"; fi
  folder -m 0755 "$folder"
  put 0644 "$example" "$folder"
done < <(find "$here/examples" -type f -print0 | sort -z)

# The system user the service runs as.
if [ -z "$root" ] && ! id "$user" >/dev/null 2>&1; then
  useradd --system --user-group --home-dir "$state" --no-create-home --shell /usr/sbin/nologin \
    --comment "Quorvel for Automation service" "$user"
fi
folder -m 0750 "${owner[@]}" "$r_state" "$r_state/store" "$r_logs"
echo "Job store $r_state/store, log folder $r_logs"

# Default settings, unless this version's key exists already.
folder -m 0755 "$(dirname "$r_hive")"
note_hive_lock
step="writing the default settings to $r_hive"
# Where a link leads, so that it stays a link; an empty file keeps its mode and owner.
target="$(readlink -f -- "$r_hive" 2>/dev/null || true)"
[ -n "$target" ] || target="$r_hive"
wrote=0
if [ ! -s "$r_hive" ]; then
  # Under the hive's lock, looked at again: a file another writer made meanwhile is
  # merged with below, never replaced.
  exec 9>>"$target.lock"
  if command -v flock >/dev/null; then flock 9; fi
fi
if [ ! -s "$r_hive" ]; then
  wrote=1
  partial="$(mktemp "$target.XXXXXX")"
  tmp="$partial"
  cat >"$tmp" <<JSON
{
  "keys": {
    "SOFTWARE": {"keys": {"Vermio": {"keys": {"QuorvelForAutomation": {"keys": {"$version": {
      "keys": {},
      "values": {
        "Mode": {"type": "sz", "data": "service"},
        "ConfigPath": {"type": "sz", "data": ""},
        "Port": {"type": "dword", "data": 8080},
        "Bind Address": {"type": "sz", "data": "127.0.0.1"},
        "SSL Certificate Path": {"type": "sz", "data": ""},
        "SSL Key Path": {"type": "sz", "data": ""},
        "Store Path": {"type": "sz", "data": "$state/store"}
      }
    }}, "values": {}}}, "values": {}}}, "values": {}}
  },
  "values": {}
}
JSON
  chmod 0644 "$tmp"
  if [ -e "$target" ]; then
    chown --reference="$target" "$tmp" && chmod --reference="$target" "$tmp"
  fi
  mv -f "$tmp" "$target"
  partial=""
  echo "Wrote the default settings to $r_hive (key SOFTWARE\\Vermio\\QuorvelForAutomation\\$version)."
fi
# The merge takes the lock itself, for its read and its write.
exec 9>&-
if [ "$wrote" -eq 1 ]; then
  :
elif command -v python3 >/dev/null; then
  step="adding the settings of version $version to $r_hive"
  python3 -c "$hive_py" add "$r_hive" "$version" "$state/store" || exit 1
else
  echo "Kept $r_hive; add the settings key by hand if it is missing (see docs/service.md)." >&2
fi

# The unit.
folder -m 0755 "$(dirname "$r_unit")"
step="installing $r_unit"
partial="$(mktemp "$r_unit.XXXXXX")"
sed -e "s#@LIBDIR@#$prefix#g" -e "s#^User=quorvel\$#User=$user#" -e "s#^Group=quorvel\$#Group=$group#" \
  "$here/automation/service/QuorvelForAutomation.service" >"$partial"
chmod 0644 "$partial"
mv -f -- "$partial" "$r_unit"
partial=""
echo "Installed $r_unit"
step="enabling the service"
if [ "$have_systemd" -eq 1 ]; then
  systemctl daemon-reload
  if [ "$start" -eq 1 ]; then
    systemctl enable --now QuorvelForAutomation.service
    echo "Started. Status: systemctl status QuorvelForAutomation; log: journalctl -u QuorvelForAutomation"
  else
    systemctl enable QuorvelForAutomation.service
  fi
else
  echo "systemd is not running here (or --root was given), so nothing was started."
fi
