// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The deletion record's window: every message the program deleted, newest first, with a
// search over sender and subject and the whole entry on Enter. Non-modal and single,
// beside the main window, as the preview window is.
//
// A record may hold 100,000 entries and more. It is read and checked on a thread of its
// own, kept as the file's bytes and where each line begins (no object per entry), and a
// row is read from its line only when the view draws it. A search goes through the lines
// a slice at a time between the window's events, so typing never waits for it.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/DeletionRecord.h"

// The size bound of the record the user set in the window (kept in the program's
// settings, ~/.config/ovrilo/ovrilo.ini), and the age bound.
ovrilo::RecordLimits RecordLimitsSetting();

class TRecordWindow : public QWidget {
    Q_OBJECT
public:
    explicit TRecordWindow(QWidget* owner = nullptr);
    ~TRecordWindow() override;

    // Reads the record at `path` anew (on a thread of its own) and shows the window.
    void Open(const std::string& path);

    // The record as read: its entries, and those the search shows, newest first.
    bool Loading() const { return loading_; }
    bool Searching() const { return filterTimer_.isActive(); }
    int EntryCount() const;
    int ShownCount() const;
    // The entry of shown row `row`.
    ovrilo::DeletionEntry ShownEntry(int row) const;
    // Puts every field of shown row `row` into the details pane.
    void ShowEntry(int row);

    QLineEdit* search;
    QTreeView* list;
    QPlainTextEdit* details;
    QLabel* status;
    QSpinBox* limit;

    // How long one slice of a search may keep the window from its events.
    static constexpr int kSliceMs = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    struct Lines;
    void Loaded(unsigned generation, std::shared_ptr<const Lines> lines, QString failure);
    void StartSearch();
    void SearchSlice();
    void ShowStatus();

    Model* model_;
    std::thread reader_;
    unsigned generation_ = 0;
    bool loading_ = false;
    QString failure_;
    std::u32string needle_;     // the search, case-folded
    std::string asciiNeedle_;   // the same when it is all ASCII, else empty
    std::u32string folded_;     // a field being searched, unescaped and case-folded
    size_t searched_ = 0;       // lines gone through by the search under way
    std::vector<int> matches_;  // what it found so far
    QTimer filterTimer_;
};
