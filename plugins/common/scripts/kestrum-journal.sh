# shellcheck shell=bash
# The change journal's side of the feature scripts (sourced by kestrum-common.sh).
# While the agent runs a change, KESTRUM_JOURNAL_ENTRY names its journal entry;
# the write helpers call ks_journal_keep before they replace or remove a file,
# which keeps the file's content, mode, owner and existence under that entry so
# the change can be undone. Without an entry (a script run by hand, a state
# query) the hooks do nothing.

# ks_journal_tool -> the program that writes into the journal, beside the agent.
ks_journal_tool() {
  local here tool
  here=$(dirname "${BASH_SOURCE[0]}")
  for tool in "$here/../kestrum-journal" "$here/../osrefinement/kestrum-journal"; do
    if [ -x "$tool" ]; then
      printf '%s\n' "$tool"
      return 0
    fi
  done
  ks_warn "the change journal's program is missing"
  return 1
}

# ks_journal_active -> success when this script runs for a journaled change.
ks_journal_active() {
  [[ ${KESTRUM_JOURNAL_ENTRY:-0} =~ ^[1-9][0-9]{0,17}$ ]]
}

# _ks_journal_started: this script has told the journal that it changes things.
_ks_journal_started=0

# _ks_journal_start -> the journal learns that this script (its main shell's
# pid) runs for the change; its exit says it ended. A script killed on the
# way never says so, and its entry ends "interrupted".
_ks_journal_start() {
  local tool
  [ "$_ks_journal_started" = "$$" ] && return 0
  tool=$(ks_journal_tool) || return 1
  "$tool" script-start "$KESTRUM_JOURNAL_ENTRY" "$$" "${0##*/}" || return 1
  _ks_journal_started=$$
}

# _ks_journal_end -> the EXIT trap: the script ended on its own.
_ks_journal_end() {
  local tool
  ks_journal_active || return 0
  tool=$(ks_journal_tool 2>/dev/null) || return 0
  "$tool" script-done "$KESTRUM_JOURNAL_ENTRY" "$$" 2>/dev/null || true
}

# ks_journal_keep TARGET... -> keeps what TARGET holds now under the running
# change. Fails (the write helper then changes nothing) when the journal
# cannot keep it: a change that could not be undone is not made unrecorded.
ks_journal_keep() {
  local tool
  ks_journal_active || return 0
  _ks_journal_start || return 1
  tool=$(ks_journal_tool) || return 1
  "$tool" keep "$KESTRUM_JOURNAL_ENTRY" "$@" || {
    ks_warn "cannot keep the previous content of $* for undo"
    return 1
  }
}

# ks_journal_keep_key KIND NAME [VALUE] -> keeps a key's value before it
# changes (no VALUE: the key was unset). KIND: uboot or gsettings.
ks_journal_keep_key() {
  local tool
  ks_journal_active || return 0
  _ks_journal_start || return 1
  tool=$(ks_journal_tool) || return 1
  "$tool" keep-key "$KESTRUM_JOURNAL_ENTRY" "$@"
}

# A script that runs for a change says so when it starts and when it ends;
# both happen here, in the script's own shell, because the hooks themselves
# often run in a pipeline.
if ks_journal_active; then
  _ks_journal_start || true
  ks_on_exit _ks_journal_end
fi
