#include "platform/desktop/PowerSource.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace zelvo {

namespace {

std::optional<std::string> readValue(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string value;
    if (!in || !std::getline(in, value)) {
        return std::nullopt;
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

std::optional<long long> readNumber(const std::filesystem::path& file) {
    const auto text = readValue(file);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    try {
        size_t used = 0;
        const long long number = std::stoll(*text, &used);
        return used == text->size() ? std::optional(number) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<int> levelOf(const std::filesystem::path& supply) {
    std::optional<long long> percent = readNumber(supply / "capacity");
    if (!percent) {
        for (const auto& [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
            const auto current = readNumber(supply / now);
            const auto maximum = readNumber(supply / full);
            if (current && maximum && *maximum > 0) {
                percent = *current * 100 / *maximum;
                break;
            }
        }
    }
    if (!percent) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp<long long>(*percent, 0, 100));
}

bool isExternalSupply(const std::string& type) { return type == "Mains" || type.starts_with("USB"); }

} // namespace

std::vector<Battery> PowerSource::batteries(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> supplies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        supplies.push_back(entry.path());
    }
    std::sort(supplies.begin(), supplies.end());

    bool anyExternal = false;
    bool externalOnline = false;
    std::vector<std::pair<Battery, std::string>> found; // with the kernel's status
    for (const auto& supply : supplies) {
        const std::string type = readValue(supply / "type").value_or("");
        if (isExternalSupply(type)) {
            anyExternal = true;
            externalOnline |= readNumber(supply / "online").value_or(0) == 1;
            continue;
        }
        if (type != "Battery" || readValue(supply / "scope").value_or("") == "Device" ||
            readNumber(supply / "present").value_or(1) == 0) {
            continue;
        }
        const auto level = levelOf(supply);
        if (!level) {
            continue;
        }
        Battery battery;
        battery.name = supply.filename().string();
        battery.level = *level;
        const std::string status = readValue(supply / "status").value_or("");
        battery.charging = status == "Charging";
        found.emplace_back(std::move(battery), status);
    }

    std::vector<Battery> result;
    for (auto& [battery, status] : found) {
        // The adapters know best whether power comes in; without any, the battery's own status tells.
        battery.onBattery = anyExternal ? !externalOnline : status == "Discharging";
        result.push_back(std::move(battery));
    }
    return result;
}

} // namespace zelvo
