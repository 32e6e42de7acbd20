#include "snapshot.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "failure.h"

namespace kestrum::ctl {
namespace {

using nlohmann::json;

// A desktop device as its state listings show it (trimmed to what matters).
DeviceState desktop() {
  // Built anew on each call and returned by value, so a test can alter its copy without disturbing
  // the others.
  DeviceState device;
  device.systeminfo = {{"osName", "Ubuntu"}, {"arch", "x86_64"}, {"processor", "Intel i5"}, {"status", 200}};
  // The values are picked to separate cases: "close" is disabled while "home" carries a key code,
  // the allow list is filled but switched off, and the memory size is a string.
  device.states = json::parse(R"({
    "osrefinement": {
      "notification": {"state": true},
      "softwareupdate": {"state": true, "sync": {"info": "Completed", "progress": 100}},
      "hibernate": {"need_reboot": false, "state": false, "sync": {"progress": 100}},
      "crashscreen": {"state": false},
      "devicecontrol": {"currentdevices": {"state": true},
                        "whitelist": {"state": false, "list": {"Audio": true, "Mouse": false}}},
      "touchcontrol": {"gesture": {"need_reboot": false, "state": false}, "touch": {"state": true}}
    },
    "lockdown": {
      "automaticlogon": {"state": true, "user": "kestrel", "userlist": ["kestrel"], "password": "hunter2"},
      "keyboardfilter": {"breakoutkey": "F5", "predefinedkey": {
        "close": {"desc": "Alt+F4", "keycode": "disable"}, "home": {"desc": "Super+E", "keycode": "Super+e"}}},
      "bootoption": {"bootlogo": {"state": true}, "lockscreen": {"state": false},
                     "bsdr": {"countdown": 10, "need_reboot": false, "state": true}},
      "unifiedwritefilter": {"diskprotection": {"sda": false, "sdb": false},
        "diskwritefilter": {"state": false, "settings": {"disk": {"state": false, "size": "0"},
                                                         "memory": {"state": true, "size": "3931"}}}}
    }})");
  return device;
}

TEST(TakeSnapshot, HoldsTheConsoleBodiesOfWhatTheDeviceOffers) {
  const json snapshot = take_snapshot(desktop());
  EXPECT_EQ(snapshot["kestrum_snapshot"], kSnapshotVersion);
  // Compares the whole object, so the "status" member of the system information must not slip into
  // the platform, and "osName" has to arrive as "os".
  EXPECT_EQ(snapshot["platform"], json({{"os", "Ubuntu"}, {"arch", "x86_64"}, {"processor", "Intel i5"}}));
  const json& s = snapshot["settings"];
  struct Case {
    const char* key;
    const char* body;
  } cases[] = {
      {"osrefinement.notification", R"({"state":true})"},
      {"osrefinement.crashscreen", R"({"crashscreen":{"state":false}})"},
      {"osrefinement.touchcontrol", R"({"touchcontrol":{"gesture":{"state":false},"touch":{"state":true}}})"},
      // The allow list is left out while it is switched off.
      {"osrefinement.devicecontrol", R"({"currentdevices":{"state":true},"whitelist":{"state":false}})"},
      // The password never leaves the device.
      {"lockdown.automaticlogon", R"({"state":true,"user":"kestrel"})"},
      {"lockdown.predefinedkey", R"({"predefinedkey":{"close":"disable","home":"enable"}})"},
      {"lockdown.bootoption",
       R"({"bootlogo":{"state":true},"bsdr":{"countdown":10,"reboot":false,"state":true},"lockscreen":{"state":false}})"},
      {"lockdown.unifiedwritefilter", R"({"state":false})"},
  };
  // ASSERT ends the test at a missing key, because indexing a const json with an absent key is
  // undefined behaviour.
  for (const auto& c : cases) {
    ASSERT_TRUE(s.contains(c.key)) << c.key;
    EXPECT_EQ(s[c.key], json::parse(c.body)) << c.key;
  }
  // Items this device does not list are not in its snapshot.
  for (const char* key : {"osrefinement.uart", "osrefinement.powermode", "osrefinement.displaymanager"})
    EXPECT_FALSE(s.contains(key)) << key;
  // Searches the complete text rather than one field, so the password is caught under whatever key
  // it might appear.
  EXPECT_EQ(snapshot.dump().find("hunter2"), std::string::npos);
}

TEST(TakeSnapshot, LeavesOutItemsTheDeviceReportsAsFailingOrUnknown) {
  DeviceState board = desktop();
  // The state and the finished progress stay in the listing, so the error message alone must be
  // enough to drop the item.
  board.states["osrefinement"]["hibernate"]["errmsg"] = "the kernel cannot hibernate";
  // One listed item feeds two settings here, powermode and cpucore. Of the cores, cpu0 reports
  // "NA" and must vanish, while cpu1 stays with its false.
  board.states["osrefinement"]["powermanagement"] =
      json::parse(R"({"powermode":"2","cpucore":{"cpu0":{"state":"NA"},"cpu1":{"state":false}}})");
  // Copied, not bound to a reference: the snapshot is a temporary, and a reference into it would
  // dangle after this statement.
  const json s = take_snapshot(board)["settings"];
  EXPECT_FALSE(s.contains("osrefinement.hibernate"));
  EXPECT_EQ(s["osrefinement.powermode"], json::parse(R"({"powermode":"2"})"));
  EXPECT_EQ(s["osrefinement.cpucore"], json::parse(R"({"cpucore":{"cpu1":{"state":false}}})"));
}

TEST(PlanApply, ComparesEachSettingAndOrdersThemSafely) {
  const DeviceState device = desktop();
  // Before the edits this snapshot equals the device, so every step expected as a change or not
  // offered comes from an assignment below.
  json snapshot = take_snapshot(device);
  json& s = snapshot["settings"];
  s["osrefinement.notification"] = {{"state", false}};
  s["osrefinement.hibernate"] = {{"state", true}};
  s["osrefinement.touchcontrol"]["touchcontrol"]["gesture"]["state"] = true;
  s["lockdown.unifiedwritefilter"] = {{"state", true}};
  // The device lists F5, so F12 makes this a change, whereas predefinedkey, from the same
  // keyboardfilter item, stays unchanged.
  s["lockdown.breakoutkey"] = {{"breakoutkey", "F12"}};
  // Neither this key nor the next is in the sample listing, so both must come out as not offered
  // instead of being dropped or sent.
  s["osrefinement.uart"] = json::parse(R"({"ttymxc1":{"state":"RS485"}})");
  s["osrefinement.teleport"] = {{"state", true}};

  const auto steps = plan_apply(snapshot, device);
  struct Expected {
    const char* key;
    Step::Kind kind;
  } order[] = {
      // Refused first, so the operator reads them before anything changes.
      {"osrefinement.teleport", Step::Kind::not_offered},
      {"osrefinement.uart", Step::Kind::not_offered},
      {"lockdown.breakoutkey", Step::Kind::change},
      {"lockdown.predefinedkey", Step::Kind::unchanged},
      {"lockdown.automaticlogon", Step::Kind::unchanged},
      {"lockdown.bootoption", Step::Kind::unchanged},
      {"osrefinement.notification", Step::Kind::change},
      {"osrefinement.crashscreen", Step::Kind::unchanged},
      {"osrefinement.devicecontrol", Step::Kind::unchanged},
      {"osrefinement.softwareupdate", Step::Kind::unchanged},
      // Long changes after the quick ones, restarts last, the write filter
      // (which restarts the device by itself) at the very end.
      {"osrefinement.hibernate", Step::Kind::change},
      {"osrefinement.touchcontrol", Step::Kind::change},
      {"lockdown.unifiedwritefilter", Step::Kind::change},
  };
  // The count must match before the loop and the fixed indexes below are used. With 13 entries,
  // the last valid index is 12.
  ASSERT_EQ(steps.size(), std::size(order));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].key, order[i].key) << i;
    EXPECT_EQ(steps[i].kind, order[i].kind) << order[i].key;
  }
  // Index 10 is hibernate and 11 is touchcontrol. A new row in the table above shifts these
  // numbers and the ones further down.
  EXPECT_TRUE(steps[10].long_change);
  EXPECT_TRUE(steps[11].needs_restart);

  // The body is the console's; the write filter's takes the size and the
  // volumes from the device it is applied to.
  EXPECT_EQ(steps[2].plugin, "lockdown");
  EXPECT_EQ(steps[2].action, "keyboardfilter");
  EXPECT_EQ(steps[2].body, json::parse(R"({"breakoutkey":"F12"})"));
  // The snapshot holds just {"state":true} for this setting. The device's size "3931" must turn
  // into the number 3931, and both sda and sdb, false on the device, must follow the wanted state.
  EXPECT_EQ(steps[12].body, json::parse(R"({"diskwritefilter":{"state":true,"settings":{"memory":{"state":true,"size":3931}}},
                                          "diskprotection":{"sda":true,"sdb":true}})"));
}

// A value of another type than the device reports is never sent, in a dry
// run as in a real one; another board's extra members are not judged.
TEST(PlanApply, ValuesOfAnotherTypeThanTheDevicesAreRefused) {
  const DeviceState device = desktop();
  struct Case {
    const char* key;
    const char* value;
    const char* problem;  // empty: a change that is sent
  } cases[] = {
      {"osrefinement.notification", R"({"state":"yes"})", "state"},
      {"osrefinement.crashscreen", R"({"crashscreen":{"state":1}})", "crashscreen.state"},
      {"osrefinement.crashscreen", R"({"crashscreen":true})", "crashscreen"},
      {"lockdown.breakoutkey", R"({"breakoutkey":5})", "breakoutkey"},
      {"lockdown.bootoption",
       R"({"bootlogo":{"state":true},"bsdr":{"countdown":"10","reboot":false,"state":true},"lockscreen":{"state":false}})",
       "bsdr.countdown"},
      {"lockdown.predefinedkey", R"({"predefinedkey":{"close":"enable","f1":"disable"}})", ""},
      {"osrefinement.notification", R"({"state":false})", ""},
  };
  for (const auto& c : cases) {
    json snapshot = take_snapshot(device);
    snapshot["settings"][c.key] = json::parse(c.value);
    const auto steps = plan_apply(snapshot, device);
    const auto step = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.key == c.key; });
    ASSERT_NE(step, steps.end()) << c.key;
    EXPECT_EQ(step->kind, *c.problem ? Step::Kind::wrong_type : Step::Kind::change) << c.value;
    EXPECT_EQ(step->problem, c.problem) << c.value;
    if (*c.problem) {
      EXPECT_EQ(step - steps.begin(), 0) << "refused before anything changes";
    }
  }
}

TEST(CheckSnapshot, RefusesWhatItCannotRead) {
  // Each text breaks one rule: no version, version 2 instead of 1, no settings, a setting whose
  // body is not an object, and a document that is an array.
  const char* bad[] = {
      R"({"settings":{}})",
      R"({"kestrum_snapshot":2,"settings":{}})",
      R"({"kestrum_snapshot":1})",
      R"({"kestrum_snapshot":1,"settings":{"osrefinement.notification":true}})",
      R"([1,2])",
  };
  for (const char* text : bad) {
    try {
      check_snapshot(json::parse(text));
      // Records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted " << text;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.exit, Exit::usage) << text;
    }
  }
  // The counterpart to the refusals: what take_snapshot writes has to be readable again.
  EXPECT_NO_THROW(check_snapshot(take_snapshot(desktop())));
}

}  // namespace
}  // namespace kestrum::ctl
