// The stand-in scripts a Lockdown test or fuzz run needs: every script the
// library calls, each recording its arguments (the list update also keeps its
// standard input).
#pragma once

#include "plugin_host.h"

inline void add_lockdown_stand_ins(kestrum::testing::ScriptWorkdir& work) {
  work.add_scripts({"scripts/get_User.sh", "scripts/get_AutoLogon_User.sh", "scripts/get_User_list.sh",
                    "scripts/predefinedkey_get.sh", "scripts/predefinedkey_set.sh", "scripts/breakoutkey_set.sh",
                    "scripts/overlayroot_state.sh", "scripts/get_memSize_half.sh", "scripts/get_DiskRoot.sh",
                    "scripts/overlayroot_disable.sh", "scripts/overlayroot_enable.sh", "scripts/AutoLogon_ON.sh",
                    "scripts/AutoLogon_OFF.sh", "scripts/bootLogo_state.sh", "scripts/bootLogo_set.sh",
                    "scripts/lockScreen_state.sh", "scripts/lockScreen_set.sh", "scripts/get_bsdr_state.sh",
                    "scripts/get_bsdr_countdown.sh", "scripts/bsdr_set.sh", "scripts/get_snap_list.sh",
                    "scripts/shelllauncher_breakoutkey.sh", "scripts/shelllauncher_start.sh",
                    "scripts/shelllauncher_stop.sh"});
  work.add_stdin_script("scripts/predefinedkey_list_update.sh");
}
