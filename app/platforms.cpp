/*
 * Filters the platform list in the environment against the keys that plugins declare in their
 * metadata. Control starts in dropUnavailable, which hands the variable's value and the keys
 * collected by available to kept, and writes back only a changed result. The environment is the
 * only state touched, so the call has to come before the application object reads it.
 */
#include "platforms.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

namespace
{

const QLatin1String
    platformInterface("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3");

// Appends nothing for a plugin of another interface or a file that is no plugin: its metadata
// lacks this IID. Duplicates may pile up, harmless as the keys are only searched.
void addKeys(const QJsonObject &metaData, QStringList &keys)
{
    if (metaData.value(QLatin1String("IID")).toString() != platformInterface)
        return;
    const QJsonArray names =
        metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
    for (const QJsonValue &name : names)
        keys << name.toString();
}

} // namespace

QStringList Platforms::available()
{
    QStringList keys;
    const QList<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &plugin : plugins)
        addKeys(plugin.metaData(), keys);
#ifdef QT_STATIC
    // A static Qt has only the plugins linked into it; it cannot load one from a folder.
    return keys;
#else
    // Where Qt looks for its platform plugins: the folders its own variables name, then its own.
    QStringList folders =
        qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    const QStringList pluginFolders =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    // These name plugin roots, so "/a" becomes "/a/platforms"; the folders of the other variable
    // are searched as they stand.
    for (const QString &folder : pluginFolders)
        folders << folder + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    for (const QString &folder : std::as_const(folders)) {
        const QDir directory(folder);
        const QStringList files = directory.entryList(QDir::Files);
        for (const QString &file : files)
            addKeys(QPluginLoader(directory.filePath(file)).metaData(), keys);
    }
    return keys;
#endif
}

QByteArray Platforms::kept(const QByteArray &requested, const QStringList &available)
{
    QByteArrayList entries;
    for (const QByteArray &entry : requested.split(';')) {
        // Qt takes the name and each option as written, blanks included: they go.
        QByteArrayList fields = entry.split(':');
        for (QByteArray &field : fields)
            field = field.trimmed();
        // The split yields at least one field even for an empty entry, so first() has something to
        // return. With only "xcb" available, "foo; xcb : a" becomes "xcb:a".
        const QString name = QString::fromLocal8Bit(fields.first());
        if (!name.isEmpty() && available.contains(name, Qt::CaseInsensitive))
            entries << fields.join(':');
    }
    return entries.join(';');
}

void Platforms::dropUnavailable()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    // Qualified because the new local already hides the function's name here.
    const QByteArray kept = Platforms::kept(requested, available());
    if (kept == requested)
        return;
    if (kept.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", kept);
}
