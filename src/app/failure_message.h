#pragma once

#include <QString>

class QWidget;

namespace fav {

struct AppContext;

// Tells the user that a change failed, with the error icon. When the request
// behind it never reached the service, the message says so, naming the lost
// connection, instead of leaving a refusal to be guessed.
void TellFailure(const AppContext& context, QWidget* parent, const QString& failure);

}  // namespace fav
