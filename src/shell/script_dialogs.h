#pragma once
// The page's confirm boxes as the studio's own: a modal message box over its window, with the
// window's title and theme and the same two answers.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velkor::shell {

// Shows the confirm boxes of `view`'s page over `window`. Under the test driver WebKit keeps its
// own boxes, which the driver's alert commands answer.
void show_confirm_boxes_as_own(WebKitWebView* view, GtkWindow* window, bool automated);

}  // namespace velkor::shell
