#include "ui/AppInfo.h"

#include "app/ToolkitText.h"

#ifndef OVRILO_VERSION
#define OVRILO_VERSION "0.1.0"
#endif

std::string AboutText()
{
    return std::string("Ovrilo ") + OVRILO_VERSION + tk::B5("\nPOP3 郵件預覽與清理");
}
