#include "shell/gtk/gtk_shell.h"

#include "shell/gtk/pending_answer.h"
#include "shell/gtk/window_record.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <future>
#include <utility>

#include <gdk/gdkx.h>

// Message boxes and folder pickers: a GtkMessageDialog or GtkFileChooserDialog
// per question, opened on the UI thread while the asking thread waits for its answer.

namespace ky::shell::gtk {

struct GtkShell::PendingBox : PendingAnswer<MessageAnswer> { };
struct GtkShell::PendingFolder : PendingAnswer<std::optional<std::string>> { };

namespace {

// What the dialog's response handler needs; freed with the handler when the dialog goes.
struct BoxData {
    std::vector<void*>* open_boxes { nullptr };
    MessageBoxKind kind { MessageBoxKind::Error };
    std::shared_ptr<GtkShell::PendingBox> pending;
};

MessageAnswer answer_for(MessageBoxKind kind, int response)
{
    if (kind == MessageBoxKind::Error)
        return MessageAnswer::Ok;
    // Escape and the close button give GTK_RESPONSE_DELETE_EVENT: the user did not say yes.
    return response == GTK_RESPONSE_YES ? MessageAnswer::Yes : MessageAnswer::No;
}

void on_response(GtkDialog* dialog, int response, gpointer data)
{
    auto* box = static_cast<BoxData*>(data);
    box->pending->answer(answer_for(box->kind, response));
    std::erase(*box->open_boxes, static_cast<void*>(dialog));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_box_data(gpointer data, GClosure*) { delete static_cast<BoxData*>(data); }

// GTK shows only valid UTF-8; anything else is replaced rather than refused.
std::string valid_utf8(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid ? valid : "";
    g_free(valid);
    return result;
}

guint32 server_time(GtkWidget* window)
{
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    return gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
}

// What the folder picker's response handler needs; freed with the handler when the picker goes.
struct FolderData {
    std::vector<void*>* open_dialogs { nullptr };
    std::shared_ptr<GtkShell::PendingFolder> pending;
};

void on_folder_response(GtkDialog* dialog, int response, gpointer data)
{
    auto* picker = static_cast<FolderData*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = name;
            g_free(name);
        }
    }
    picker->pending->answer(std::move(chosen));
    std::erase(*picker->open_dialogs, static_cast<void*>(dialog));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_folder_data(gpointer data, GClosure*) { delete static_cast<FolderData*>(data); }

bool is_folder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}

Result<MessageAnswer> GtkShell::message_box(MessageBoxSpec spec)
{
    // The box needs the UI thread's loop while the caller waits: waiting there would never end.
    if (is_ui_thread())
        return Error("a message box cannot wait on the UI thread");
    if (!m_display_open)
        return Error("the window shell has no display to show a message box on");
    auto pending = std::make_shared<PendingBox>();
    auto answer = pending->future();
    // When the loop has ended the task is dropped unrun and the box answers that.
    (void)m_queue.post([this, spec = std::move(spec), pending = std::move(pending)]() mutable { open_message_box(std::move(spec), std::move(pending)); });
    return answer.get();
}

void GtkShell::open_message_box(MessageBoxSpec spec, std::shared_ptr<PendingBox> pending)
{
    assert(is_ui_thread());
    if (m_finished)
        return; // dropping `pending` answers that the shell has ended
    GtkWindow* owner = nullptr;
    if (spec.owner) {
        if (auto* record = find(*spec.owner))
            owner = GTK_WINDOW(record->window);
    }
    bool yes_no = spec.kind == MessageBoxKind::YesNo;
    std::string text = valid_utf8(spec.text);
    // Like a native box, one with an owner blocks its owner until answered; one
    // without blocks none of the program's windows.
    GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags {}, yes_no ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR,
        yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), valid_utf8(spec.caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    // It must reach the user above the game even when no window of ours is shown.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* data = new BoxData { .open_boxes = &m_message_boxes, .kind = spec.kind, .pending = std::move(pending) };
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), data, free_box_data, GConnectFlags {});
    m_message_boxes.push_back(dialog);
    gtk_widget_show_all(dialog);
    gtk_window_present_with_time(GTK_WINDOW(dialog), server_time(dialog));
}

Result<std::optional<std::string>> GtkShell::pick_folder(FolderPickerSpec spec)
{
    if (is_ui_thread())
        return Error("a folder picker cannot wait on the UI thread");
    if (!m_display_open)
        return Error("the window shell has no display to show a folder picker on");
    auto pending = std::make_shared<PendingFolder>();
    auto answer = pending->future();
    (void)m_queue.post([this, spec = std::move(spec), pending = std::move(pending)]() mutable { open_folder_picker(std::move(spec), std::move(pending)); });
    return answer.get();
}

void GtkShell::open_folder_picker(FolderPickerSpec spec, std::shared_ptr<PendingFolder> pending)
{
    assert(is_ui_thread());
    if (m_finished)
        return; // dropping `pending` answers that the shell has ended
    GtkWindow* owner = nullptr;
    if (spec.owner) {
        if (auto* record = find(*spec.owner))
            owner = GTK_WINDOW(record->window);
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(valid_utf8(spec.title).c_str(), owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
        "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    if (spec.start_folder && !spec.start_folder->empty() && is_folder(*spec.start_folder))
        gtk_file_chooser_set_current_folder(chooser, spec.start_folder->c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), owner != nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    // Our tool windows stay above others: the picker must not open behind them.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* data = new FolderData { .open_dialogs = &m_message_boxes, .pending = std::move(pending) };
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_folder_response), data, free_folder_data, GConnectFlags {});
    m_message_boxes.push_back(dialog);
    gtk_widget_show_all(dialog);
    gtk_window_present_with_time(GTK_WINDOW(dialog), server_time(dialog));
}

void GtkShell::close_message_boxes()
{
    assert(is_ui_thread());
    // Destroying a dialog frees its response handler, whose pending answer then says the shell ended.
    for (void* dialog : std::exchange(m_message_boxes, {}))
        gtk_widget_destroy(static_cast<GtkWidget*>(dialog));
}

}
