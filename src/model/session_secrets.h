#pragma once

namespace fav {

// What a session leaves in memory that is as good as a password goes at
// its end (a logout, an idle logout, the program's end): the shown
// category's site logins are overwritten in place, also in the records a
// window or a job may still hold, and SiteList is dropped, with the local copy's key and lists; the
// transport's idle connections close, so the request URLs and answer buffers libcurl kept for them
// are wiped as they are freed.
void ForgetSessionSecrets();

}  // namespace fav
