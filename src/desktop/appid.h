#pragma once

#include <QString>

// The one application id: desktop file and icon name, D-Bus name, Wayland app id, X11 instance name.
// packaging/CMakeLists.txt names the installed files after the same id.
namespace zav::desktop {

inline QString appId()
{
    return QStringLiteral(ZAV_APP_ID);
}

// The D-Bus object path the id gives, as org.freedesktop.Application expects it.
inline QString appObjectPath()
{
    return u'/' + appId().replace(u'.', u'/');
}

// The release, as the package and `--version` name it.
inline QString appVersion()
{
    return QStringLiteral(ZAV_VERSION);
}

} // namespace zav::desktop
