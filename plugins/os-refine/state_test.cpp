// The "state" command: single items, the three platform listings and the
// parsing of script output.
#include "osrefine_host.h"

namespace osrefine_test {
namespace {

class State : public OsRefineTest {
 protected:
  // An empty item sends the URI without a query, which asks for the full listing.
  static json state(const std::string& item) {
    return result("api/v1/osrefinement/state" + (item.empty() ? "" : "?item=" + item));
  }
  // Presents a Jetson (aarch64 + NVIDIA device tree) or another Arm board.
  template <std::size_t N>
  static void arm_board(const char (&compatible)[N]) {
    // The machine name and the device tree must both be set, since the platform check needs both
    // to match.
    setenv("KESTRUM_SIM_MACHINE", "aarch64", 1);
    // The device tree file separates its entries with NUL bytes. Taking the array by reference
    // keeps its length, where a plain const char* would stop at the first NUL; N - 1 drops only
    // the terminator the compiler adds, so a written final "\0" stays.
    sysroot_file("/proc/device-tree/compatible", std::string(compatible, N - 1));
  }
  void TearDown() override {
    // Removes the simulated device tree so that a board set up by one test does not show up in the
    // next.
    std::filesystem::remove_all(Host::dir / "sysroot/proc");
    OsRefineTest::TearDown();
  }
};

TEST_F(State, SingleItems) {
  struct Case {
    const char* item;
    std::vector<std::pair<const char*, const char*>> outputs;
    json want;
  } cases[] = {
      {"notification", {{"get_Notification_state.sh", "true\n"}}, {{"notification", {{"state", true}}}}},
      {"notification", {{"get_Notification_state.sh", "True\n"}}, {{"notification", {{"state", false}}}}},
      {"notification", {}, {{"notification", {{"state", false}}}}},
      {"crashscreen", {{"crashscreen_state.sh", "true"}}, {{"crashscreen", {{"state", true}}}}},
      {"energyall", {{"get_energyall_state.sh", "true"}, {"get_energysleep_state.sh", "false"}},
       {{"energysleep", {{"state", true}}}, {"status", 200}}},
      {"energysleep", {{"get_energysleep_state.sh", "true"}}, {{"energysleep", {{"state", true}}}, {"status", 200}}},
      {"energymode", {{"get_energymode_state.sh", "true"}}, {{"energymode", {{"state", true}}}, {"status", 200}}},
      {"hdmionoff", {{"get_hdmionoff_state.sh", "false"}}, {{"hdmionoff", {{"state", false}}}, {"status", 200}}},
      {"faststartup", {{"get_faststartup_state.sh", "true"}}, {{"faststartup", {{"state", true}}}, {"status", 200}}},
      {"softwareupdate", {{"get_update_state.sh", "true"}},
       {{"softwareupdate", {{"state", true}, {"sync", {{"info", "Completed"}, {"progress", 100}}}}}}},
      {"hibernate", {{"get_hibernate_state.sh", "false"}},
       {{"hibernate", {{"state", false}, {"sync", {{"info", "Completed"}, {"progress", 100}}}}}}},
      {"hibernate", {{"get_hibernate_state.sh", "false"}, {"hibernate_support.sh", "kernel lockdown (Secure Boot) forbids hibernation\n"}},
       {{"hibernate", {{"errmsg", "kernel lockdown (Secure Boot) forbids hibernation"}, {"state", false},
                       {"sync", {{"info", "Completed"}, {"progress", 100}}}}}}},
      {"touchcontrol", {{"get_touch_state.sh", "true"}, {"extension_state.sh", "reboot"}},
       {{"touchcontrol", {{"touch", {{"state", true}}}, {"gesture", {{"state", false}, {"need_reboot", true}}}}}}},
      {"touchcontrol", {{"extension_state.sh", "true\n"}},
       {{"touchcontrol", {{"touch", {{"state", false}}}, {"gesture", {{"state", true}, {"need_reboot", false}}}}}}},
      {"touchcontrol", {{"extension_state.sh", "not available on this desktop\n"}},
       {{"touchcontrol", {{"touch", {{"state", false}}},
                          {"gesture", {{"errmsg", "not available on this desktop"}, {"state", false}, {"need_reboot", false}}}}}}},
      {"powermanagement", {{"get_power_mode.sh", "MAXN"}}, json::object()},
      {"uart", {{"get_uart_state.sh", "COM1=RS232#"}}, json::object()},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [name, text] : c.outputs) out(name, text);
    EXPECT_EQ(state(c.item), c.want) << c.item;
  }
}

TEST_F(State, NotificationRunsAsTheDesktopUser) {
  state("notification");
  // Comparing the whole call list also proves that nothing else ran. "alice" is what the shell put
  // in place of $SUDO_USER.
  EXPECT_EQ(calls(), std::vector<std::string>{"sudo -u alice ./scripts/get_Notification_state.sh"});
}

TEST_F(State, DeviceControlReadsEveryClassInOrder) {
  // Only the device state and two classes get output; the whitelist state and the other six
  // classes must then read false.
  out("get_devices_state.sh", "true");
  out("get_whitelist_Mouse.sh", "true");
  out("get_whitelist_USB_storage.sh", "true");
  json item = state("devicecontrol")["devicecontrol"];
  EXPECT_EQ(item["currentdevices"], json({{"state", true}}));
  EXPECT_EQ(item["whitelist"]["state"], false);
  EXPECT_EQ(item["whitelist"]["list"],
            json({{"Keyboard", false}, {"Mouse", true}, {"Wireless_Keyboard_Mouse", false},
                  {"Audio", false}, {"Camera", false}, {"USB_Hub", false}, {"Printer", false},
                  {"USB_storage", true}}));
  auto lines = calls();
  // Ten calls: the device state, the whitelist state and eight classes. The classes thus take
  // indexes 2 to 9, Keyboard first and USB_storage last. The order can be checked because the
  // single item runs its readers one after another, unlike the listing.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "./scripts/get_devices_state.sh");  // no sudo
  EXPECT_EQ(lines[2], "sudo ./scripts/get_whitelist_Keyboard.sh");
  EXPECT_EQ(lines[9], "sudo ./scripts/get_whitelist_USB_storage.sh");
}

// The list keeps empty words: "a  b " gives "a", "" for the double blank, "b", and "" for what
// follows the last blank. Empty output gives one empty entry, and only "false" removes the list
// and clears the state.
TEST_F(State, DisplayManagerList) {
  struct Case {
    const char* list;
    json want;
  } cases[] = {
      {"gdm3 lightdm", {{"display", "gdm3"}, {"displaylist", {"gdm3", "lightdm"}}, {"state", true}}},
      {"false", {{"display", "gdm3"}, {"state", false}}},
      {"a  b ", {{"display", "gdm3"}, {"displaylist", {"a", "", "b", ""}}, {"state", true}}},
      {"", {{"display", "gdm3"}, {"displaylist", {""}}, {"state", true}}},
  };
  for (const auto& c : cases) {
    SetUp();
    out("get_display_state.sh", "gdm3\n");
    out("get_display_list.sh", c.list);
    EXPECT_EQ(state("displaymanager")["displaymanager"], c.want) << c.list;
  }
}

// The cases cover quoted values, a record without '=' ("garbage", which is skipped) and a value
// that itself contains '='. A trailing '#' must not add a port.
TEST_F(State, UartRecords) {
  struct Case {
    const char* output;
    json want;
  } cases[] = {
      {"ttyS0=\"RS232\"#ttyS1=\"RS485\"#",
       {{"ttyS0", {{"list", {"RS232", "RS485"}}, {"state", "RS232"}}},
        {"ttyS1", {{"list", {"RS232", "RS485"}}, {"state", "RS485"}}}}},
      {"garbage#ttyS2=RS485", {{"ttyS2", {{"list", {"RS232", "RS485"}}, {"state", "RS485"}}}}},
      {"ttyS0=a=b#", {{"ttyS0", {{"list", {"RS232", "RS485"}}, {"state", "a=b"}}}}},
  };
  for (const auto& c : cases) {
    SetUp();
    out("get_uart_state.sh", c.output);
    EXPECT_EQ(state("uart")["uart"], c.want) << c.output;
  }
}

TEST_F(State, JetsonPowerManagementPairsCoresAndStates) {
  // The upper-case vendor name checks that the platform match ignores case in the device tree.
  arm_board("NVIDIA,p3701-0000\0nvidia,tegra234\0");
  struct Case {
    const char* names;
    const char* states;
    json cpucore;
  } cases[] = {
      {"cpu0 cpu1 ", "true maybe ", {{"cpu0", {{"state", true}}}, {"cpu1", {{"state", "NA"}}}}},
      {"cpu0 cpu1 cpu2 ", "false true ", {{"cpu0", {{"state", false}}}, {"cpu1", {{"state", true}}}}},
      {"cpu0  cpu2 cpu3", "true true false true", {{"cpu0", {{"state", true}}}, {"cpu2", {{"state", false}}}}},
  };
  for (const auto& c : cases) {
    SetUp();
    out("get_power_mode.sh", "MAXN\n");
    out("get_cpu_core_list.sh.NAME", c.names);
    out("get_cpu_core_list.sh.STATUS", c.states);
    out("get_power_mode_list.sh.ID", "0 1  2 ");
    out("get_power_mode_list.sh.NAME", "MAXN 15W 30W");
    json item = state("powermanagement")["powermanagement"];
    EXPECT_EQ(item["powermode"], "MAXN");
    // value() supplies null when "cpucore" is missing, so a missing member shows up as a plain
    // mismatch.
    EXPECT_EQ(item.value("cpucore", json()), c.cpucore) << c.names << " / " << c.states;
    // The ids "0 1  2 " lose the empty word between the two blanks. In "MAXN 15W 30W" only words
    // followed by a blank count, so the expected names end at "15W".
    EXPECT_EQ(item["powermodelist"], json({{"id", {"0", "1", "2"}}, {"name", {"MAXN", "15W"}}}));
  }
}

TEST_F(State, DesktopListing) {
  out("get_Notification_state.sh", "true");
  out("add_hibernate_button.sh", "reboot");
  out("get_hibernate_state.sh", "true");
  out("hibernate_swap_check.sh", "true");
  out("crashscreen_state.sh", "true");
  json listing = state("");
  for (const char* member : {"notification", "softwareupdate", "hibernate", "devicecontrol",
                             "crashscreen", "touchcontrol"})
    EXPECT_TRUE(listing.contains(member)) << member;
  // The exact count catches extra members, such as a "status" or power state that belongs to other
  // platforms.
  EXPECT_EQ(listing.size(), 6u) << listing;  // no "status", nothing else
  EXPECT_EQ(listing["hibernate"], json({{"need_reboot", true}, {"state", true},
                                        {"sync", {{"info", "Completed"}, {"progress", 100}}}}));
  // With hibernation on and the swap ready, the listing must leave hibernation on.
  EXPECT_FALSE(called("sudo ./scripts/hibernate_OFF.sh"));
  EXPECT_TRUE(called("sudo ./scripts/add_power_button.sh"));
  // An unknown item falls back to the listing, so both answers must be equal.
  EXPECT_EQ(listing, state("anything-else"));
}

TEST_F(State, DesktopListingSwitchesHibernationOffWhenSwapIsNotReady) {
  out("get_hibernate_state.sh", "true");
  out("hibernate_swap_check.sh", "false");
  EXPECT_EQ(state("")["hibernate"]["state"], false);
  auto lines = calls();
  auto off = std::find(lines.begin(), lines.end(), "sudo ./scripts/hibernate_OFF.sh");
  auto check = std::find(lines.begin(), lines.end(), "sudo ./scripts/hibernate_swap_check.sh");
  // Must stop the test here: if the switch-off were missing, `off` would be the end of the list
  // and the comparison below would still pass. The order holds although listing readers run
  // concurrently, because both scripts belong to the one hibernation reader.
  ASSERT_NE(off, lines.end());
  EXPECT_LT(check, off);
}

TEST_F(State, JetsonListingIsTheDesktopOneWithPowerState) {
  arm_board("nvidia,p3509-0000+p3668-0001\0nvidia,jetson-xavier-nx\0");
  out("get_power_mode.sh", "MODE_15W");
  json listing = state("");
  EXPECT_TRUE(listing.contains("notification"));
  EXPECT_TRUE(listing.contains("touchcontrol"));
  EXPECT_EQ(listing["powermanagement"]["powermode"], "MODE_15W");
  // An aarch64 machine with an NVIDIA device tree takes the desktop readers, so the embedded
  // boards' serial ports must not appear.
  EXPECT_FALSE(listing.contains("uart"));
}

TEST_F(State, EmbeddedArmListing) {
  arm_board("fsl,imx8mp-evk\0fsl,imx8mp\0");
  out("get_energysleep_state.sh", "true");
  out("get_display_state.sh", "weston");
  out("get_display_list.sh", "false");
  out("get_uart_state.sh", "ttymxc1=RS485#");
  // The whole answer is compared, so desktop items such as "notification" must be absent. Scripts
  // without output read as false, and "status" comes from the energy and start-up readers.
  json want = {{"crashscreen", {{"state", false}}},
               {"displaymanager", {{"display", "weston"}, {"state", false}}},
               {"energymode", {{"state", false}}},
               {"energysleep", {{"state", true}}},
               {"faststartup", {{"state", false}}},
               {"hdmionoff", {{"state", false}}},
               {"status", 200},
               {"uart", {{"ttymxc1", {{"list", {"RS232", "RS485"}}, {"state", "RS485"}}}}}};
  EXPECT_EQ(state(""), want);
  // This board is aarch64 but not NVIDIA, so both halves of the platform check matter.
  EXPECT_EQ(state("powermanagement"), json::object());
}

}  // namespace
}  // namespace osrefine_test
