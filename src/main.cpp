// The agent: loads the feature libraries, keeps a connection to the hub and
// answers its requests. Started with its own folder as working directory.
#include <malloc.h>

#include <chrono>
#include <thread>

#include "agent_config.h"
#include "kestrum/host_globals.h"
#include "kestrum/nrvlog.h"
#include "service_loop.h"
#include "utility_client.h"

int main() {
  NrvLog_Init();
  NrvLog_Default("-f config/log.json -n default");

  // All live for the whole process: the threads below never end.
  static AgentConfig config;
  static LibraryGate ready;
  if (initConfig("../../config/interface.yaml", "config/agent_config.json", config,
                 /*initialise=*/false))
    return 1;
  config.librariesReady = &ready;
  static utility_client client(config.serverIP, config.serverPort);

  std::thread(processClientMsg, std::ref(client), std::ref(config), std::ref(callbackResultQueue))
      .detach();
  std::thread(processClientPing, std::ref(client)).detach();
  // The libraries initialise while the connection comes up and the plugins
  // are announced (from their entries alone); requests for a library wait.
  initialize_plugins(config);
  ready.open();
  // What the start-up parsed and let go goes back to the system: the agent
  // spends its life idle, and its resident memory is counted.
  malloc_trim(0);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
