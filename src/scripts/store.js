// Data store: invoke, load, save, redraw.
