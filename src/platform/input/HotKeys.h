#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zelvo {

// System-wide hot keys: Control plus one key, whichever program has the focus. Lives on the GUI thread:
// registerKey and unregisterKey are called there, and every action runs there, queued on the GUI thread after
// the backend has read the key press.
//
// Keys are named by the character that the US layout puts on them ('a'…'z', '0'…'9', '=', '-'); what is taken
// is the key at that position, whatever character the user's layout gives it.
class HotKeys {
public:
    static constexpr int statusOK = 0;
    static constexpr int statusNoDisplay = -1;  // no desktop to take keys from
    static constexpr int statusUnknownKey = -2; // not a letter, a digit, '=' or '-'
    // Any other positive status is the X error code of the refused grab.
    static constexpr int statusNotAvailable = 10; // another program holds the combination (X BadAccess)

    virtual ~HotKeys();
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    // The hot keys the program uses: the X11 ones unless start-up or a test installed others.
    static std::shared_ptr<HotKeys> shared();
    static void setShared(std::shared_ptr<HotKeys> keys);

    // Takes Control + key for id, replacing any earlier registration of id (released first). Returns statusOK,
    // or why the key is not ours; then nothing stays taken for id. Held key repeats do not run the action again.
    int registerKey(uint32_t id, char key, std::function<void()> action);
    // Releases the key of id so that another program can take it. An unknown id is no error.
    void unregisterKey(uint32_t id);
    bool isRegistered(uint32_t id) const;

    // As registerKey and unregisterKey for each key in turn, with one wait on the desktop for them all rather
    // than one each (the recording's keys come and go together, at every start and stop). registerKeys returns
    // each key's status, in order.
    struct KeyRegistration {
        uint32_t id = 0;
        char key = 0;
        std::function<void()> action;
    };
    std::vector<int> registerKeys(std::vector<KeyRegistration> keys);
    void unregisterKeys(const std::vector<uint32_t>& ids);

    static bool isSupportedKey(char key);

protected:
    HotKeys() = default;

    // Takes the key for id; a status as registerKey returns. The key is supported and no other id holds it.
    virtual int grab(uint32_t id, char key) = 0;
    // Gives the key of id back; only called for an id whose grab succeeded.
    virtual void release(uint32_t id) = 0;
    // As grab and release for each, in turn; a backend that waits on the desktop for each overrides them to wait
    // once. The keys are supported and distinct, and no other id holds them.
    struct Grab {
        uint32_t id = 0;
        char key = 0;
    };
    virtual std::vector<int> grabAll(const std::vector<Grab>& grabs);
    virtual void releaseAll(const std::vector<uint32_t>& ids);
    // The key of id went down. Any thread: the action is looked up and run later on the GUI thread, so a key
    // unregistered meanwhile does nothing.
    void pressed(uint32_t id);

private:
    struct Registration {
        char key = 0;
        std::function<void()> action;
    };
    struct Registrations {
        std::map<uint32_t, Registration> byId; // GUI thread only
    };

    std::shared_ptr<Registrations> registrations_ = std::make_shared<Registrations>();
};

} // namespace zelvo
