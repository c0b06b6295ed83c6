#pragma once
// Fakes of the kit's desktop seams (ui_kit/desktop.hpp), beside those of the application services.
#include <filesystem>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app_services/fakes.hpp"
#include "ui_kit/desktop.hpp"

namespace varnelt::test {

// Records each dialog asked for and answers with the chosen result.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Request {
        enum class Kind { folder, files, file, save } kind;
        QString promptOrName;  // the prompt, or the proposed name of a save
        QString message;
        QStringList nameFilters;
        std::filesystem::path start;
    };
    // In the order of the calls, whatever their kind.
    std::vector<Request> requests;
    std::optional<std::filesystem::path> folder;
    // Answers both chooseFiles, which returns the whole list, and chooseFile, which returns the
    // first entry or nothing when the list is empty.
    std::vector<std::filesystem::path> files;
    std::optional<std::filesystem::path> saveLocation;

    std::optional<std::filesystem::path> chooseFolder(const QString& prompt, const QString& message,
                                                      const std::filesystem::path& start) override {
        requests.push_back({Request::Kind::folder, prompt, message, {}, start});
        return folder;
    }
    std::vector<std::filesystem::path> chooseFiles(const QString& prompt, const QString& message,
                                                   const QStringList& nameFilters,
                                                   const std::filesystem::path& start) override {
        requests.push_back({Request::Kind::files, prompt, message, nameFilters, start});
        return files;
    }
    std::optional<std::filesystem::path> chooseFile(const QString& prompt, const QString& message,
                                                    const QStringList& nameFilters,
                                                    const std::filesystem::path& start) override {
        requests.push_back({Request::Kind::file, prompt, message, nameFilters, start});
        if (files.empty()) return std::nullopt;
        return files.front();
    }
    std::optional<std::filesystem::path> chooseSaveLocation(const QString& proposedName, const QString& message,
                                                            const std::filesystem::path& start,
                                                            const QString& nameFilter) override {
        // An empty filter is recorded as an empty list, not as a list with one empty string.
        requests.push_back({Request::Kind::save, proposedName, message,
                            nameFilter.isEmpty() ? QStringList{} : QStringList{nameFilter}, start});
        // The answer goes through withFilterExtension, so "/tmp/a" with the filter "Projects
        // (*.json)" comes back as "/tmp/a.json".
        return saveLocation ? std::optional(withFilterExtension(*saveLocation, nameFilter)) : std::nullopt;
    }
};

class FakeClipboard final : public Clipboard {
public:
    QString value;
    void setText(const QString& text) override { value = text; }
    QString text() const override { return value; }
};

class FakeFileManager final : public FileManager {
public:
    // One entry for each call, so a call with no paths still shows up, as an empty list.
    std::vector<std::vector<std::filesystem::path>> reveals;
    void reveal(const std::vector<std::filesystem::path>& paths) override { reveals.push_back(paths); }
};

}  // namespace varnelt::test
