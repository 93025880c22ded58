#include "server/protocol/session_gate.h"

#include "server/protocol/answers.h"

namespace fav::server {
namespace {

// The scripts anyone may call: the login, the registration, the public lists
// and the logout (which ends only the session its cookie names). Every other
// one reads or changes an account.
bool NeedsSession(Op op) {
    switch (op) {
        case Op::LoginCheck:
        case Op::AddUser:
        case Op::GetLists:
        case Op::Logout:
            return false;
        default:
            return true;
    }
}

}  // namespace

bool SessionGateAdmits(SessionStore* sessions, Op op, std::string_view token,
                       const std::string& user) {
    return !sessions || !NeedsSession(op) || sessions->Check(token, user);
}

Answer NoSession() {
    return Text(401, std::string(kAnswerNoSession), "no live session of the id");
}

}  // namespace fav::server
