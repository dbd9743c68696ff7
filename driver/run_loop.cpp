// Placeholder: the driver is being built.
