// The agent's definitions of the objects the feature libraries use by name.
#include "kestrum/host_globals.h"

nlohmann::json pluginConfig;
kestrum::CallbackResultQueue callbackResultQueue;
