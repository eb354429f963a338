"""One file per case or group of related cases; see driver.registry."""
