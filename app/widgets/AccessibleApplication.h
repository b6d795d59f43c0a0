#pragma once

#include <QString>

// What assistive technology calls the application. Qt gives it the
// application's short name, which here places the settings file
// ("ftp-server"); a screen reader's list of applications should say the name
// the desktop shows ("Pellicor FTP Server"). Qt's display name is no way to
// it: the desktop would add it to every window title.
namespace AccessibleApplication {

// The name read from now on; without one, Qt's display name.
void setName(const QString& name);
QString name();

} // namespace AccessibleApplication
