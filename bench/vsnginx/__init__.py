"""Blinket against nginx's empty_gif; bench/vs-nginx runs it."""
