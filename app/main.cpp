// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the application object, the three windows in their fixed order, the
// message loop. The process always ends with status 0.

#include "core/Errors.h"
#include "preview/MessagePreview.h"
#include "toolkit/ToolkitApplication.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitTranslation.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

int main(int argc, char** argv)
{
    TMimeLibrary mime;
    tk::TApplication app(argc, argv);
    tk::InstallTranslation(app);
    try {
        Form1 = new TForm1();
        Form2 = new TForm2();  // ends the process when the account file is missing
        Form3 = new TForm3();
        Form1->show();
        app.exec();
    } catch (const Exception& e) {
        tk::ShowError(e.Message());
    } catch (const std::exception& e) {
        tk::ShowError(e.what());
    }
    return 0;
}
