// The provider definition; filled in as the resources land.
