// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitTranslation.h"

#include <QCoreApplication>
#include <QTranslator>

#include "core/UiLanguage.h"

namespace tk {

namespace {

QTranslator& English()
{
    // Loaded once, on the first call, which must come after the application object exists: that
    // object becomes the parent and deletes the translator with itself.
    static QTranslator* translator = [] {
        auto* t = new QTranslator(QCoreApplication::instance());
        // Built into the program, so a moved or packaged binary always finds it.
        if (!t->load(QStringLiteral(":/i18n/ovrilo_en.qm")))
            qWarning("The English translation is missing from the build");
        return t;
    }();
    return *translator;
}

std::string Env(const char* name)
{
    // An unset variable comes back as an empty string, the same as one set to nothing.
    return qEnvironmentVariable(name).toStdString();
}

}  // namespace

bool InstallTranslation(QCoreApplication& app)
{
    const ovrilo::LocaleEnvironment env{Env("LANGUAGE"), Env("LC_ALL"), Env("LC_MESSAGES"),
                                        Env("LANG")};
    if (ovrilo::ChooseUiLanguage(env) != ovrilo::UiLanguage::English) return false;
    InstallEnglish(app);
    return true;
}

void InstallEnglish(QCoreApplication& app)
{
    app.installTranslator(&English());
}

void RemoveTranslation(QCoreApplication& app)
{
    // Removal goes by object identity, so this relies on English() returning the same translator
    // that InstallEnglish passed.
    app.removeTranslator(&English());
}

}  // namespace tk
