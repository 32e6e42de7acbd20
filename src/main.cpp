// The agent: loads the feature libraries, keeps a connection to the hub and
// answers its requests. Started with its own folder as working directory.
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

  // Both live for the whole process: the threads below never end.
  static AgentConfig config;
  if (initConfig("../../config/interface.yaml", "config/agent_config.json", config)) return 1;
  static utility_client client(config.serverIP, config.serverPort);

  std::thread(processClientMsg, std::ref(client), std::ref(config), std::ref(callbackResultQueue))
      .detach();
  std::thread(processClientPing, std::ref(client)).detach();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
