"""The end-to-end driver: a session of processes for one case, and the checks
its cases use."""
