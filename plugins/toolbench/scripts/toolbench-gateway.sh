# shellcheck shell=bash
# shellcheck disable=SC2034 # the TB_ settings are read by the scripts that source this file
# Helpers every Toolbench gateway sources: where the runner, the tools' logs
# and their saved state live, request fields read with jq, JSON answers, and
# detached background jobs whose state survives the agent.
#
# A gateway is called as `gateway.sh ACTION REQUEST_FILE`; the request file
# holds the whole request envelope, the body under "param". It prints exactly
# one JSON value on stdout; diagnostics go to stderr.

TB_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../common/scripts/kestrum-common.sh
. "$TB_SCRIPTS/kestrum-common.sh"

# Installed at <root>/plugins/osrefinement/scripts.
TB_ROOT=$(cd "$TB_SCRIPTS/../../.." && pwd)
TB_VAR=${KESTRUM_TOOLBENCH_VAR:-$TB_ROOT/var/toolbench}
TB_RUNNER=${KESTRUM_LOG_RUNNER:-$TB_ROOT/bin/kestrum_log_runner}
TB_LOG_ROOT=$TB_VAR/logs
TB_SETTINGS=$TB_VAR/log_settings.json
TB_STATE_DIR=$TB_VAR/state
# The log runner's status when part of the output could not be written.
TB_EXIT_DISK_FULL=76
export TB_EXIT_DISK_FULL

# Log size defaults while the settings file does not say otherwise (MB).
TB_DEFAULT_FILE_MAX_MB=10
TB_DEFAULT_TOTAL_MAX_MB=1024
TB_DEFAULT_KEEP_FREE_MB=500

# tb_now -> local date-time text of the state files.
tb_now() {
  date '+%Y-%m-%dT%H:%M:%S%z'
}

# tb_param REQUEST_FILE KEY -> the body member as compact JSON (empty when absent).
tb_param() {
  [ -r "$1" ] || return 0
  jq -c --arg k "$2" '(.param // {}) | if type == "object" then .[$k] // empty else empty end' \
    "$1" 2>/dev/null
}

# tb_param_uint REQUEST_FILE KEY MIN MAX -> the member as a whole number in
# [MIN, MAX]; accepts JSON numbers and decimal texts; fails otherwise.
tb_param_uint() {
  local value
  value=$(tb_param "$1" "$2")
  value=${value#\"}
  value=${value%\"}
  ks_is_uint "$value" || return 1
  value=$((10#$value))
  [ "$value" -ge "$3" ] && [ "$value" -le "$4" ] || return 1
  printf '%d' "$value"
}

# tb_param_text REQUEST_FILE KEY -> the member when it is a JSON string.
tb_param_text() {
  [ -r "$1" ] || return 1
  jq -er --arg k "$2" '(.param // {}) | if type == "object" then .[$k] else null end
    | if type == "string" then . else error("not text") end' "$1" 2>/dev/null
}

# tb_refuse STATUS MESSAGE [STATE_JSON] -> the answer of a refused request:
# the tool's current state (when given) with "status", "result" and "message".
tb_refuse() {
  jq -nc --argjson status "$1" --arg message "$2" --argjson state "${3:-{\}}" \
    '$state + {status: $status, result: "failed", message: $message}'
}

# --- saved tool state -----------------------------------------------------

# tb_state_file NAME -> the state file of one tool (or device) key.
tb_state_file() {
  printf '%s/%s.json' "$TB_STATE_DIR" "$1"
}

# tb_state_read NAME -> the saved state object, {"state":"idle","result":"none"} when none.
tb_state_read() {
  local file
  file=$(tb_state_file "$1")
  jq -c 'if type == "object" then . else error("not a state") end' "$file" 2>/dev/null ||
    printf '{"state":"idle","result":"none"}'
}

# tb_state_update NAME JQ_FILTER [jq args...] -> applies the filter to the
# saved state under a lock and replaces the file whole; prints the new state.
tb_state_update() {
  local name=$1 filter=$2 file tmp
  shift 2
  mkdir -p "$TB_STATE_DIR" || return 1
  file=$(tb_state_file "$name")
  tmp=$file.tmp.$$
  (
    flock 9
    { [ -s "$file" ] && cat "$file" || printf '{"state":"idle","result":"none"}'; } |
      jq -c "$@" "if type == \"object\" then . else {} end | $filter" >"$tmp" &&
      mv -f "$tmp" "$file"
  ) 9>"$file.lock" || { rm -f "$tmp"; return 1; }
  cat "$file"
}

# tb_with_status STATUS -> stdin's JSON object with "status" set.
tb_with_status() {
  jq -c --argjson status "$1" '. + {status: $status}'
}

# tb_pid_alive PID -> success while that process runs.
tb_pid_alive() {
  ks_is_uint "${1-}" && [ "$1" -gt 0 ] && kill -0 "$1" 2>/dev/null
}

# --- the log runner ---------------------------------------------------------

# tb_runner_args -> the settings every runner call carries (one per line).
tb_runner_args() {
  printf '%s\n' --log-root "$TB_LOG_ROOT" --settings-file "$TB_SETTINGS" \
    --file-max-mb "$TB_DEFAULT_FILE_MAX_MB" --root-max-mb "$TB_DEFAULT_TOTAL_MAX_MB" \
    --keep-free-mb "$TB_DEFAULT_KEEP_FREE_MB"
}

# tb_run_log TOOL RUNNER_PID -> the current log of the single run that the
# runner process owns (empty until its run folder exists).
tb_run_log() {
  local marker
  for marker in "$TB_LOG_ROOT/$1"/current/R*/.active; do
    [ -f "$marker" ] || continue
    if grep -q "\"pid\": $2," "$marker"; then
      printf '%s/current.log' "${marker%/.active}"
      return 0
    fi
  done
}

# tb_detach COMMAND... -> starts the command in a session of its own, cut off
# from the agent (no terminal, no inherited output), and prints its pid.
tb_detach() {
  setsid "$@" </dev/null >/dev/null 2>&1 &
  printf '%d' "$!"
}

# --- background jobs --------------------------------------------------------
# A job's state file carries "state" and "job_pid"; the job itself writes the
# final state when it ends. Between the first "running" write and the job's
# pid, "starter_pid" names the gateway that is starting it, so a state query
# in that moment does not take the job for vanished.

# tb_job_begin NAME JQ_FILTER [jq args...] : writes the starting state of a job
# (as tb_state_update, quietly); follow it with tb_job_launch.
tb_job_begin() {
  local name=$1 filter=$2
  shift 2
  tb_state_update "$name" "($filter) | .starter_pid = $$" "$@" >/dev/null
}

# tb_job_launch NAME COMMAND... -> detaches the job, records its pid and
# prints the new state.
tb_job_launch() {
  local name=$1 job
  shift
  job=$(tb_detach "$@")
  # shellcheck disable=SC2016 # $pid is jq's
  tb_state_update "$name" '.job_pid = $pid | del(.starter_pid)' --argjson pid "$job"
}

# tb_job_pid STATE_JSON -> the pid that keeps that state alive (0 when none).
tb_job_pid() {
  jq -r '.job_pid // .starter_pid // 0' <<<"$1"
}

# tb_job_state NAME [VANISHED_FILTER] -> the saved state, corrected by the
# filter (by default: stopped and failed) when its job vanished, for example
# because the device restarted while it ran.
tb_job_state() {
  local name=$1 state pid
  state=$(tb_state_read "$name")
  pid=$(tb_job_pid "$state")
  if tb_job_busy "$state" && ! tb_pid_alive "$pid"; then
    # Correct only the state that was read: meanwhile the starter may have
    # handed over to the job, or the job may have ended and reported.
    # shellcheck disable=SC2016 # $now and $pid are jq's
    state=$(tb_state_update "$name" "if (.state == \"running\" or .state == \"stopping\")
        and (.job_pid // .starter_pid // 0) == \$pid then ${2:-.state = \"stopped\" | .result = \"failed\"
          | .message = \"the run ended without reporting its result (device restart?)\"}
          | .ended_at = \$now else . end" --arg now "$(tb_now)" --argjson pid "$pid")
  fi
  printf '%s' "$state"
}

# tb_job_busy STATE_JSON -> success while that state is running or stopping.
tb_job_busy() {
  case $(jq -r .state <<<"$1") in
    running | stopping) return 0 ;;
  esac
  return 1
}

# tb_job_stop NAME LABEL -> asks the job to stop; answers the state (409 when
# nothing runs).
tb_job_stop() {
  local name=$1 state pid
  state=$(tb_job_state "$name")
  if ! tb_job_busy "$state"; then
    tb_refuse 409 "$2 is not running" "$state"
    return
  fi
  state=$(tb_state_update "$name" '.state = "stopping" | .message = "stopping"')
  # A job still being started gets its pid in a moment.
  for _ in $(seq 40); do
    [ "$(jq -r '.job_pid // 0' <<<"$state")" != 0 ] && break
    sleep 0.05
    state=$(tb_state_read "$name")
  done
  pid=$(jq -r '.job_pid // 0' <<<"$state")
  tb_pid_alive "$pid" && kill -TERM "$pid" 2>/dev/null
  tb_with_status 200 <<<"$state"
}

# tb_job_single NAME TOOL COMMAND... : runs COMMAND as one run of TOOL through
# the log runner, notes the run's log in NAME's state as soon as it exists,
# passes a stop (TERM/INT) on to it, and sets TB_JOB_STATUS (the command's
# status) and TB_JOB_ARCHIVE (the archived log) when it ends.
# Called in the job's own shell, not in a command substitution: it sets a trap.
# A job script begins with `trap 'TB_STOP_REQUESTED=1' TERM INT`, so a stop
# that comes while it starts up is kept: then nothing is run (status 143).
tb_job_single() {
  local name=$1 tool=$2 out log
  local -a settings
  shift 2
  TB_RUNNER_PID=0
  # A stop reaches the command through the runner, which still archives the
  # log. The trap is in place before the runner starts, so no stop can leave
  # the command running on its own.
  trap 'TB_STOP_REQUESTED=1; [ "$TB_RUNNER_PID" -gt 0 ] && kill -TERM "$TB_RUNNER_PID" 2>/dev/null' TERM INT
  TB_JOB_ARCHIVE=
  if [ "${TB_STOP_REQUESTED:-0}" = 1 ]; then
    TB_JOB_STATUS=143
    return
  fi
  out=$(mktemp)
  mapfile -t settings < <(tb_runner_args)
  "$TB_RUNNER" --single --tool-name "$tool" "${settings[@]}" -- "$@" >"$out" &
  TB_RUNNER_PID=$!
  # A stop that came while the runner was being started.
  [ "${TB_STOP_REQUESTED:-0}" = 1 ] && kill -TERM "$TB_RUNNER_PID" 2>/dev/null

  # The runner marks its run folder at once; a loaded machine may take a while.
  for _ in $(seq 1200); do
    log=$(tb_run_log "$tool" "$TB_RUNNER_PID")
    if [ -n "$log" ]; then
      # shellcheck disable=SC2016 # $log is jq's
      tb_state_update "$name" '.log = $log' --arg log "$log" >/dev/null
      break
    fi
    tb_pid_alive "$TB_RUNNER_PID" || break
    sleep 0.05
  done

  while :; do
    wait "$TB_RUNNER_PID"
    TB_JOB_STATUS=$?
    # A status above 128 may be the trap interrupting the wait: wait again
    # while the runner lives.
    tb_pid_alive "$TB_RUNNER_PID" || break
  done
  TB_JOB_ARCHIVE=$(head -n 1 "$out")
  rm -f "$out"
}
