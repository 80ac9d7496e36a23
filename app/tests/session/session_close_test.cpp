// Placeholder: the session of this file is being written.
