/*
 * Adds the no-connection message below the failure only when the service's last call went
 * unreached, then shows it as an error.
 */
#include "app/failure_message.h"

#include "app/app_context.h"
#include "app/prompts.h"
#include "app_core/login_rules.h"

namespace fav {

void TellFailure(const AppContext& context, QWidget* parent, const QString& failure) {
    QString text = failure;
    if (context.service.LastCallUnreached())
        text += QStringLiteral("\n\n") + QString::fromUtf8(kNoConnectionMessage);
    context.prompts->ShowMessage(parent, text, MessageIcon::Error);
}

}  // namespace fav
