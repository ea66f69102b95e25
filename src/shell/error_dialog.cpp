/*
 * Blocks its caller in a nested GTK loop until the message box is answered, then handles the
 * pending events so that the box is really gone.
 */
#include "shell/error_dialog.hpp"

#include <gtk/gtk.h>

namespace torvek::shell {

void show_error_dialog(const std::string& title, const std::string& message,
                       const std::string& detail) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The list is taken before the dialog exists, so the dialog is not hidden with the rest.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) gtk_widget_hide(GTK_WIDGET(item->data));
  g_list_free(windows);

  // The text goes through "%s", so a message such as "100% full" is shown literally.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The dialog leaves the screen before the caller ends the process.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace torvek::shell
