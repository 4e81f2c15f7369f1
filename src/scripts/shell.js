// Page shell: dialogs, tabs, notices, keyboard, start-up.
