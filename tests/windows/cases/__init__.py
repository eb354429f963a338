"""One file per concern, each case a function registered by name; see driver.registry."""
