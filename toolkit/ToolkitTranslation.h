// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's texts in the user's language: the Traditional Chinese they were written
// in, or the English translation that the build compiles from translations/ovrilo_en.ts.

#include "core/UiLanguage.h"

class QCoreApplication;

namespace tk {

using ovrilo::kTranslationContext;

// Installs the English translation when the locale asks for a language other than
// Chinese (ovrilo::ChooseUiLanguage). Returns whether it did.
bool InstallTranslation(QCoreApplication& app);

// Installs the English translation whatever the locale says (tests, screenshots).
void InstallEnglish(QCoreApplication& app);

// Removes what InstallEnglish installed, so the texts are the written ones again.
void RemoveTranslation(QCoreApplication& app);

}  // namespace tk
