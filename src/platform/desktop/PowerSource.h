#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo {

// One battery of the computer.
struct Battery {
    std::string name; // the kernel's name ("BAT0")
    int level = 0;    // percent of a full charge, 0–100
    // The computer runs from its batteries: no charger or mains supply is connected.
    bool onBattery = false;
    bool charging = false;
};

// The computer's own batteries and whether it runs from them, read from the kernel's power-supply class.
// Any thread.
class PowerSource {
public:
    PowerSource() = delete;

    static constexpr const char* systemRoot = "/sys/class/power_supply";

    // In name order; empty without a battery (a desktop computer) or when the folder cannot be read. Batteries
    // of attached devices (mice, keyboards) are left out.
    static std::vector<Battery> batteries(const std::filesystem::path& root = systemRoot);
};

} // namespace zelvo
