#pragma once
// Builds the program's three windows in a scratch folder of its own, as start-up does,
// and answers every message box without a user.

#include <QString>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

#include "app/ToolkitDialogs.h"

namespace uitest {

struct Box {
    tk::BoxKind kind;
    QString caption;
    QString text;
};

// A scratch folder that is the current directory while the object lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string path_;
    std::string oldCwd_;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the account file (bytes as given) and creates the windows.
    void StartWith(const std::string& accountFile);
    // Creates the windows with whatever is in the folder.
    void CreateWindows();

    // Runs pending events for a moment.
    static void Pump(int ms = 0);
    // Runs events until `done` holds or `ms` pass; returns whether it held.
    static bool WaitUntil(const std::function<bool()>& done, int ms = 10000);

    std::vector<Box> boxes;  // every message box shown, in order
    int halts = 0;           // how often the process would have ended
    // Called while a box is "shown", after it was recorded.
    std::function<void(const Box&)> onBox;
    std::unique_ptr<ScratchDir> dir;

private:
    tk::MessageBoxFunction oldBox_;
    tk::HaltFunction oldHalt_;
};

}  // namespace uitest
