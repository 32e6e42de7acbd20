// libFuzzer target: random request envelopes into DoCommand. Every answer must
// be one JSON envelope that fits the result buffer. The scripts and system
// commands are inert stand-ins, so no input can change the machine.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_table.h"
#include "kestrum/plugin_abi.h"

extern "C" int Initialize(const char*, void*, void*);
extern "C" int DoCommand(const char*, char*, void*, void*);

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fs::path dir = fs::temp_directory_path() / ("kestrum-osrefine-fuzz-" + std::to_string(getpid()));
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "scripts");
  for (const char* name : {"sudo", "stress-ng", "taskset", "cyclictest", "rt_install.sh",
                           "rt_uninstall.sh", "rt_parsing.sh", "lsb_release", "uname", "pidof"})
    fs::create_symlink("/bin/true", dir / "bin" / name);
  std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
  setenv("PATH", path.c_str(), 1);
  setenv("KESTRUM_SYSROOT", (dir / "sysroot").c_str(), 1);
  fs::current_path(dir);
  Initialize(R"({"functionList":{"energyall":{"cmd":"powersaving"}}})", nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string request;
  if (input.ConsumeBool()) {
    // A well-formed envelope around a known command word and a random "param".
    int word = input.ConsumeIntegralInRange<int>(0, CMD_COUNT);
    std::string uri = "api/v1/osrefinement/" + command_to_name(word) + input.ConsumeRandomLengthString(64);
    nlohmann::json envelope = {{"URI", uri}, {"method", "POST"}, {"sessionid", "f"}};
    auto param = nlohmann::json::parse(input.ConsumeRemainingBytesAsString(), nullptr, false);
    if (!param.is_discarded()) envelope["param"] = param;
    request = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    request = input.ConsumeRemainingBytesAsString();
  }
  if (request.size() > kestrum::kRequestMaxBytes) request.resize(kestrum::kRequestMaxBytes);
  request = request.c_str();  // the agent hands over a zero-terminated text
  std::vector<char> result(kestrum::kResultBufferSize, '\0');
  DoCommand(request.c_str(), result.data(), nullptr, nullptr);
  std::size_t length = strnlen(result.data(), result.size());
  if (length == result.size()) std::abort();
  auto answer = nlohmann::json::parse(result.data(), nullptr, false);
  if (!answer.is_object() || !answer.contains("result")) std::abort();
  return 0;
}
