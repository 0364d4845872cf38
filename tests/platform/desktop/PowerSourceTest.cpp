#include "platform/desktop/PowerSource.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace zelvo {

namespace {

// A fake power-supply class folder: one folder per supply with its attribute files.
class FakeSysfs {
public:
    void add(const std::string& name, const std::map<std::string, std::string>& attributes) {
        const auto folder = dir_.path() / name;
        std::filesystem::create_directories(folder);
        for (const auto& [file, value] : attributes) {
            std::ofstream(folder / file) << value << "\n";
        }
    }
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    test::TempDir dir_;
};

} // namespace

TEST(PowerSourceTest, NoBatteryGivesNothing) {
    FakeSysfs sysfs;
    sysfs.add("AC", {{"type", "Mains"}, {"online", "1"}});
    EXPECT_TRUE(PowerSource::batteries(sysfs.root()).empty());
    EXPECT_TRUE(PowerSource::batteries(sysfs.root() / "no-existe").empty());
}

TEST(PowerSourceTest, BatteryOnItsOwnWhenTheAdapterIsOffline) {
    FakeSysfs sysfs;
    sysfs.add("AC", {{"type", "Mains"}, {"online", "0"}});
    sysfs.add("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "19"}});
    const auto batteries = PowerSource::batteries(sysfs.root());
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0].name, "BAT0");
    EXPECT_EQ(batteries[0].level, 19);
    EXPECT_TRUE(batteries[0].onBattery);
    EXPECT_FALSE(batteries[0].charging);
}

TEST(PowerSourceTest, ChargerOnlineMeansNotOnBattery) {
    FakeSysfs sysfs;
    sysfs.add("ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}});
    sysfs.add("BAT1", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "5"}});
    // Held at a charge limit: the kernel says "Not charging", but the charger still feeds the computer.
    sysfs.add("BAT0", {{"type", "Battery"}, {"status", "Not charging"}, {"capacity", "80"}});
    const auto batteries = PowerSource::batteries(sysfs.root());
    ASSERT_EQ(batteries.size(), 2u);
    EXPECT_EQ(batteries[0].name, "BAT0"); // in name order
    EXPECT_FALSE(batteries[0].onBattery);
    EXPECT_FALSE(batteries[0].charging);
    EXPECT_FALSE(batteries[1].onBattery);
    EXPECT_TRUE(batteries[1].charging);
}

TEST(PowerSourceTest, LevelFromEnergyOrChargeWhenThereIsNoPercent) {
    FakeSysfs sysfs;
    sysfs.add("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "19990000"},
                       {"energy_full", "100000000"}});
    sysfs.add("BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "4100"},
                       {"charge_full", "4000"}});
    sysfs.add("BAT2", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "1"}, {"charge_full", "0"}});
    const auto batteries = PowerSource::batteries(sysfs.root());
    ASSERT_EQ(batteries.size(), 2u); // BAT2 tells no level
    EXPECT_EQ(batteries[0].level, 19);  // rounded down
    EXPECT_EQ(batteries[1].level, 100); // a worn gauge past full stays at 100
    // Without any adapter, the battery's own status tells.
    EXPECT_TRUE(batteries[0].onBattery);
}

TEST(PowerSourceTest, BatteriesOfAttachedDevicesAreLeftOut) {
    FakeSysfs sysfs;
    sysfs.add("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"},
                                  {"capacity", "3"}});
    sysfs.add("BAT0", {{"type", "Battery"}, {"present", "0"}, {"status", "Unknown"}, {"capacity", "0"}});
    sysfs.add("BAT1", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "garbage"}});
    EXPECT_TRUE(PowerSource::batteries(sysfs.root()).empty());
}

} // namespace zelvo
