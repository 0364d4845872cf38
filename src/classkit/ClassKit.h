#pragma once

#include "classkit/Chapter.h"
#include "classkit/KitItem.h"
#include "classkit/RecorderServices.h"
#include "platform/core/Published.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

// The class material kit: the list of items prepared for the next recording and the choice to copy
// material files, both kept in the user defaults ("kit.items", "kit.copiar").
//
// The store lives on the GUI thread. The class folder operations (folder, writeFolder, renameFolder,
// trimChapters, writePages, youtubeIndex) are static, touch none of the store's state and run on
// their caller's thread: writeFolder in a background task at the end of a recording, the others on
// the GUI thread inside the library's rename and trim.
class ClassKit : public ObservableObject {
    Q_OBJECT
public:
    static ClassKit& shared();

    // Every assignment writes the whole list to "kit.items" (copyFiles to "kit.copiar") at once.
    Published<std::vector<KitItem>> items{{}, this};
    Published<bool> copyFiles{true, this};

    // Reads both values again from the user defaults (after a settings profile was applied).
    void reload();
    // Asks for files with the open panel and adds the chosen ones.
    void addFiles();
    // Adds a file item per path not yet in the list, in the order given.
    void add(const std::vector<std::filesystem::path>& files);
    // Adds the link or video item made from pasted text; false when the text is not a usable link.
    bool add(const QString& web);
    // Removes the items with this item's id.
    void remove(const KitItem& item);
    // Opens the item with the desktop's default application and marks the moment as a chapter of the
    // running recording. A missing file shows "No se encuentra «…»" instead.
    void open(const KitItem& item);

    // The recording coordinator; none registered means chapters and notices go nowhere.
    static void setRecorder(RecorderServices* recorder);
    // What hands a URL to the desktop (the desktop's default application unless replaced, as in tests).
    static void setOpener(std::function<bool(const QUrl&)> opener);

    // The user-defaults keys, and where an undecodable stored list is kept before it is overwritten.
    static constexpr const char* itemsKey = "kit.items";
    static constexpr const char* copyKey = "kit.copiar";
    static constexpr const char* unreadableItemsKey = "kit.items.bad";

    // The class record ".clase.json".
    struct ClassData {
        // The video's file name with its extension.
        QString video;
        std::vector<KitItem> items;
        std::vector<Chapter> chapters;
        // Item id → the copy's path relative to the class folder ("Material/Guía.pdf").
        std::map<QUuid, QString> copied;

        QByteArray toJson() const;
        // Nothing when the bytes are not a complete record.
        static std::optional<ClassData> fromJson(const QByteArray& json);
        bool operator==(const ClassData&) const = default;
    };

    static constexpr const char* recordName = ".clase.json";
    static constexpr const char* materialName = "Material";
    static constexpr const char* indexName = "Índice.txt";
    static constexpr const char* pageName = "Ver la clase.html";
    // The maker's web site, named at the foot of both pages.
    static constexpr const char* makerSite = "https://zelvo.studio";

    // The class folder beside a video: "<name without extension> · material". Computes only.
    static std::filesystem::path folder(const std::filesystem::path& video);
    // Writes the class folder of a new recording; nothing when there are neither items nor chapters.
    static std::optional<std::filesystem::path> writeFolder(const std::filesystem::path& video,
                                                            const std::vector<KitItem>& items,
                                                            const std::vector<Chapter>& chapters,
                                                            bool copyFiles);
    // Moves the class folder after a rename of its video and names the new video in it. A record that
    // cannot be read is set aside and made again from knownChapters and the copies in Material.
    static void renameFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::vector<Chapter>& knownChapters);
    // Keeps the chapters inside [start, end] (seconds of the video before the trim), shifted by start.
    static void trimChapters(const std::filesystem::path& video, double start, double end);
    // Reads a class folder's record; nothing when it is missing or does not decode.
    static std::optional<ClassData> readRecord(const std::filesystem::path& folder);

    // Writes "Índice.txt" and "Ver la clase.html" into the folder.
    static void writePages(const ClassData& data, const std::filesystem::path& folder);
    // The chapter index for a YouTube description: "00:00 Inicio" and one line per later whole
    // second, joined by line feeds, without a final one.
    static QString youtubeIndex(const std::vector<Chapter>& chapters);
    // "mm:ss" below an hour, "h:mm:ss" from then on.
    static QString timeStamp(double seconds);

    // The page texts, as writePages writes them.
    static QString indexText(const ClassData& data);
    static QString pageText(const ClassData& data);

private:
    ClassKit();
    void save();
    static std::vector<KitItem> decodeStoredItems(const QByteArray& data, bool* complete);
};

} // namespace zelvo
