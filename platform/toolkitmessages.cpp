/*
 * Swaps the toolkit's message handler for onMessage, which buffers messages while holding or drops
 * them when silenced. A fatal message instead calls the program's failure handler, then aborts.
 * The state lives in file-level globals. releaseToolkitMessages restores the earlier handler and
 * replays buffered messages in arrival order.
 */
#include "toolkitmessages.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstdlib>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

ToolkitFailure failureHandler = nullptr;
bool holding = false;
QtMessageHandler previousHandler = nullptr;
QVector<HeldMessage> *held = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg && failureHandler != nullptr) {
        failureHandler(text.toLocal8Bit().constData());
        std::abort();  // the handler must not return
    }
    if (!holding)
        return;
    // The buffer is created only for the first held message, so a release with nothing held
    // replays nothing.
    if (held == nullptr)
        held = new QVector<HeldMessage>;
    held->append({type, QByteArray(context.category ? context.category : ""), text});
}

} // namespace

void holdToolkitMessages(ToolkitFailure onFailure)
{
    failureHandler = onFailure;
    holding = true;
    previousHandler = qInstallMessageHandler(onMessage);
}

void releaseToolkitMessages()
{
    // Restored before the replay, so replayed messages reach the earlier handler instead of being
    // held again.
    qInstallMessageHandler(previousHandler);
    failureHandler = nullptr;
    holding = false;
    if (held == nullptr)
        return;
    for (const HeldMessage &message : *held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    delete held;
    held = nullptr;
}

void silenceToolkitMessages(ToolkitFailure onFailure)
{
    failureHandler = onFailure;
    holding = false;
    qInstallMessageHandler(onMessage);
}
