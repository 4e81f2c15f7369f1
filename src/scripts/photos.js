// Photos of records and the full-screen viewer.
