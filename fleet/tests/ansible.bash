# shellcheck shell=bash
# Ansible on this machine against the staged suite of ctl/suite.bash: a local
# connection (the modules run kestrumctl as they would on the device) and the
# collection straight from the source tree.
#
# ansible_env DIR: settings that keep Ansible's files in DIR and off the network.
# play PLAYBOOK [ARGS...]: ansible-playbook with the default output.
# module NAME ARGS_JSON [ARGS...]: one module, its result as JSON on stdout.
# recap: the PLAY RECAP counters of the last play's output, e.g. "ok=3 changed=0 ... failed=0".

FLEET_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ansible_env() {
  mkdir -p "$1/home" "$1/tmp"
  printf 'device ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n' >"$1/inventory"
  export ANSIBLE_INVENTORY=$1/inventory ANSIBLE_COLLECTIONS_PATH=$FLEET_TOP \
    ANSIBLE_LOCAL_TEMP=$1/tmp ANSIBLE_REMOTE_TEMP=$1/tmp ANSIBLE_HOME=$1/home \
    ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
    ANSIBLE_DEPRECATION_WARNINGS=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
}

play() { ansible-playbook "$@"; }

module() {
  local name=$1 args=$2 tree
  shift 2
  tree=$(mktemp -d "$ANSIBLE_LOCAL_TEMP/tree.XXXXXX")
  ansible device -m "kestrum.device.$name" -a "$args" --tree "$tree" "$@" >"$tree.out" 2>&1
  local rc=$?
  if [ -f "$tree/device" ]; then jq -c . "$tree/device"; else cat "$tree.out"; fi
  return "$rc"
}

recap() {
  sed -n 's/^device *: *//p' <<<"$1" | tr -s ' '
}
